// What the looks ask of the storage and carry between the program and its
// helper: a folder's names come part by part (each part small however big
// the folder, every one but the last saying more follow), at most as many
// as asked for after passing over those asked to be (a listing asked again
// of another helper from where it was), the last part saying whether the
// folder held more; each part and each call read back from its message as
// it was written.
#include <gtest/gtest.h>

#include <QString>

#include "platform/folder_calls.h"
#include "support/many_entries.h"
#include "support/temp_dir.h"

namespace {

TEST(FolderCalls, AFoldersNamesComeInPartsFromWhereTheyWereAskedFor) {
  ScopedWorkDir dir;
  constexpr uint32_t kNames = 2500;
  QString whyNot;
  ASSERT_TRUE(makeManyEntries(dir.path(), kNames, QStringLiteral("n_"), &whyNot)) << whyNot.toStdString();
  const std::string folder = dir.path().toStdString();
  const plat::LookFound whole = plat::lookNow(plat::LookKind::Names, folder);
  ASSERT_EQ(whole.names.size(), kNames);
  EXPECT_FALSE(whole.cut);
  struct Case {
    const char* what;
    uint32_t most, skip;
    uint32_t count;  // names given, from the skip on
    bool cut;
  };
  const Case cases[] = {
      {"all", UINT32_MAX, 0, kNames, false},
      {"the rest after some", UINT32_MAX, 1000, kNames - 1000, false},
      {"fewer than there are", 1200, 100, 1200, true},
      {"exactly the rest", 1500, 1000, 1500, false},
      {"none, more there", 0, 2400, 0, true},
      {"none left", 10, kNames, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plat::LookCall call{plat::LookKind::Names, folder, c.most, c.skip};
    plat::LookCall read;
    ASSERT_TRUE(plat::readCall(plat::callMessage(42, call), read));
    EXPECT_EQ(read.kind, call.kind);
    EXPECT_EQ(read.path, call.path);
    EXPECT_EQ(read.most, call.most);
    EXPECT_EQ(read.skip, call.skip);
    std::vector<plat::LookFound> parts;
    plat::lookNow(read, [&](plat::LookFound part) {
      const std::string message = plat::foundMessage(42, plat::LookKind::Names, part);
      ASSERT_EQ(plat::wholeMessage(message), message.size());
      plat::LookFound back;
      ASSERT_TRUE(plat::readFound(message, plat::LookKind::Names, back));
      parts.push_back(std::move(back));
    });
    ASSERT_FALSE(parts.empty());
    std::vector<plat::ListedName> names;
    for (size_t k = 0; k < parts.size(); ++k) {
      EXPECT_LE(parts[k].names.size(), plat::kNamesPerPart);
      EXPECT_EQ(parts[k].more, k + 1 < parts.size()) << "part " << k;
      EXPECT_EQ(parts[k].error, 0);
      for (const auto& n : parts[k].names) names.push_back(n);
    }
    EXPECT_EQ(parts.back().cut, c.cut);
    ASSERT_EQ(names.size(), c.count);
    for (uint32_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(names[k].name, whole.names[c.skip + k].name) << k;
      EXPECT_EQ(names[k].kind, plat::ListedName::File);
    }
  }
}

}  // namespace
