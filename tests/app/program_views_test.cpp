// In the started window: the refresh shows the selected channel's compiled
// step, and a program load refreshes the pages through the start-up's hook.
#include "core/device_models.h"
#include "editor/program_files.h"
#include "editor/program_state.h"
#include "platform/text_file.h"
#include "startup_fixture.h"

namespace {

TEST_F(StartupTest, RefreshAndProgramLoadShowTheSelectedStep) {
  start();
  EXPECT_EQ(MF->Tasks.LabelChStp->caption(), QString::fromUtf8("Канал: 1, Шаг:1"));
  EXPECT_EQ(MF->Tasks.LabelStpP[0]->caption(), QStringLiteral("StpP1: 0.0000000"));

  // A twelve-channel analyzer, so that channel 3 stays selected.
  for (int i = 0; i < 8; ++i)
    if (DvcTpOfItem(i) == kQVMB12) MF->Settings.ComboBoxDTp->setItemIndex(i);
  ApplyDvcTp(0);
  PrgStpMd[0][0] = 8;
  const QString path = dir.file(QStringLiteral("rest.prg"));
  ASSERT_TRUE(plat::saveLinesAtomic(path, ProgramFileLines(0)));
  MF->Tasks.RadioBCh[2]->setCheckedState(true);
  ASSERT_EQ(MF->Tasks.LabelChStp->caption(), QString::fromUtf8("Канал: 1, Шаг:1"));
  dialogs.fileAnswers.push_back(path);
  MF->Tasks.B_PrgLoad->onClick();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(PrgStpMd[2][0], 8);
  EXPECT_EQ(MF->Tasks.LabelChStp->caption(), QString::fromUtf8("Канал: 3, Шаг:1"));
}

}  // namespace
