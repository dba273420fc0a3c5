// The companions started for real from a copy of a program folder whose
// name holds blanks, quotes, "%" and "$".
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

#include "TCompanions.h"
#include "TestSupport.h"

namespace {

struct CompanionFolder {
  QTemporaryDir root;
  QString folder;
  CompanionFolder() {
    folder = root.path() + "/Program \"Files\" 100% $HOME 'x'/";
    QDir().mkpath(folder);
  }
  void Install(const QString &name) {
    ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "../tests/ArgsRecorder", folder + name));
    QFile::setPermissions(folder + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // The arguments the program received, or nullopt when it never ran.
  std::optional<QStringList> ArgsOf(const QString &name) {
    return testsupport::RecordedArguments(folder + name);
  }
};

TEST(Companions, EachStartsFromTheProgramFolderWithItsArguments) {
  CompanionFolder app;
  for (const char *name : {"Camora", "Updexa", "Squeezo", "ReName"})
    app.Install(name);
  TCompanions c(app.folder);
  EXPECT_TRUE(c.StartCamora());
  EXPECT_EQ(app.ArgsOf("Camora"), QStringList());
  EXPECT_TRUE(c.StartUpdexa());
  EXPECT_EQ(app.ArgsOf("Updexa"), QStringList());
  EXPECT_TRUE(c.StartSqueezo());
  EXPECT_EQ(app.ArgsOf("Squeezo"), QStringList());

  const struct {
    QString current;
    QStringList args;
  } cases[] = {
      {"/media/Movies \"new\"/a $b.avi", {"/media/Movies \"new\"/a $b.avi"}},
      {"", {}},
      {"http://127.0.0.1:8080/live.mp4", {}},
  };
  for (const auto &k : cases) {
    EXPECT_TRUE(c.StartReName(k.current));
    const auto got = app.ArgsOf("ReName");
    ASSERT_TRUE(got.has_value()) << k.current.toStdString();
    QStringList want = k.args;
    if (!want.isEmpty())
      want[0] = want[0].left(want[0].lastIndexOf('/') + 1);
    EXPECT_EQ(*got, want) << k.current.toStdString();
  }
}

TEST(Companions, AMissingCompanionStartsNothing) {
  CompanionFolder app;
  TCompanions c(app.folder);
  EXPECT_FALSE(c.StartCamora());
  EXPECT_FALSE(c.StartReName("/tmp/a.avi"));
  // A file of that name that cannot run is no companion either.
  ASSERT_TRUE(testsupport::WriteFile(app.folder + "Updexa", "not a program"));
  EXPECT_FALSE(c.StartUpdexa());
  // Not looked up on PATH: a name in PATH but not in the folder does nothing.
  TCompanions inBin(app.folder + "nowhere/");
  EXPECT_FALSE(inBin.StartSqueezo());
}

} // namespace
