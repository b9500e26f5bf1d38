// Arbitrary bytes as a program file, loaded through "Load..." into the
// selected channel and the editor. A program that loaded must save as a
// program file that loads again.
#include <cstddef>
#include <cstdint>

#include "editor/editor.h"
#include "editor/program_files.h"
#include "file_fuzz_support.h"
#include "form/page_tasks.h"
#include "platform/controls.h"

using namespace fuzzsupport;

namespace {

// Program files as "Save..." writes them: the first start's task and one
// with a typed charge row.
void writeSeeds() {
  const QString folder = seedFolder();
  host().fileAnswer = folder + QStringLiteral("/program-empty.prg");
  B_PrgSaveClick();
  StpRowCtrls& row = MF->Tasks.StpRow[3];
  row.StpRowMd->setItemIndex(1);
  row.StpRowV1->setText(QStringLiteral("1.5"));
  row.StpRowV2->setText(QStringLiteral("4.2"));
  row.StpRowV3->setText(QStringLiteral("2"));
  MF->Tasks.Edit_ObjName->setText(QStringLiteral("cell"));
  host().fileAnswer = folder + QStringLiteral("/program-charge.prg");
  B_PrgSaveClick();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return startOrWriteSeeds(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QString path = file(QStringLiteral("p.prg"));
  writeBytes(path, data, size);
  host().fileAnswer = path;
  B_PrgLoadClick();
  const QStringList again = ProgramFileLines(ChSlct);
  if (!ProgramLinesValid(again)) {
    std::fprintf(stderr, "the stored program does not save as a valid program file\n");
    std::abort();
  }
  return 0;
}
