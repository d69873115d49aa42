// The firmware side of the dialog: when a path is described again, and how OK judges the file.

#include <gtest/gtest.h>

#include "app/control_ids.h"
#include "app/dialog_fixture.h"
#include "testkit/firmware_image_builder.h"
#include "testkit/temp_folder.h"

namespace kestrune {
namespace {

// Fixture for the firmware tests: DialogTest plus a temporary folder, with helpers that count how
// often the firmware was described and that write built images.
class DialogFirmwareTest : public DialogTest {
 protected:
  // Each description of the firmware path writes the firmware-kind control once, so the length of
  // its text history counts descriptions. Start already describes once, so a fresh dialog counts
  // 1.
  int Descriptions() const { return static_cast<int>(window.TextHistory(kIdFirmwareKind).size()); }
  // Builds the image from the recipe, writes it under that name in the temporary folder and
  // returns the path. An empty recipe gives an image the dialog judges Valid.
  std::string Image(const char* name, const testkit::FirmwareImageRecipe& recipe) {
    const std::string path = folder.File(name);
    testkit::WriteFileBytes(path, testkit::BuildFirmwareImage(recipe));
    return path;
  }
  testkit::TempFolder folder;
};

// The countdown restarts at each keystroke. An edit, 3 ticks, and a second edit, then 4 ticks
// describe nothing and the fifth describes. Ten idle ticks after that add nothing. Picking a path
// from the list describes on the very next tick.
TEST_F(DialogFirmwareTest, TypingDescribesOnTheFifthTickAfterTheLastKeystroke) {
  bus.paths = {kDevice};
  Start();
  ASSERT_EQ(Descriptions(), 1);
  dialog->OnFirmwarePathEdited();
  Ticks(3);
  dialog->OnFirmwarePathEdited();  // a new keystroke starts the countdown again
  Ticks(4);
  EXPECT_EQ(Descriptions(), 1);
  Ticks(1);
  EXPECT_EQ(Descriptions(), 2);
  Ticks(10);
  EXPECT_EQ(Descriptions(), 2);
  dialog->OnFirmwarePathPicked();
  Ticks(1);
  EXPECT_EQ(Descriptions(), 3);
}

// Without a device the 21st tick enumerates. After 17 ticks and an edit, ticks 18 to 22 follow,
// and tick 21 enumerates. So only 4 of those 5 ticks count down, and the fifth countdown tick is
// the sixth tick after the edit.
TEST_F(DialogFirmwareTest, ATickThatEnumeratesDoesNotCountDown) {
  Start();  // no device: the 21st tick enumerates
  Ticks(17);
  dialog->OnFirmwarePathEdited();
  Ticks(5);  // the fourth of them enumerates
  EXPECT_EQ(bus.Enumerations(), 2);
  EXPECT_EQ(Descriptions(), 1);
  Ticks(1);
  EXPECT_EQ(Descriptions(), 2);
}

// Each case writes its file, describes it and presses OK. A refused file shows one stop box and
// leaves the dialog idle. Any other file starts exactly one run with that path and device kind
// "KST-F4". The 1 MiB image is one such file, even though the describe command calls it TooLarge.
TEST_F(DialogFirmwareTest, OkRefusesFilesThatFailTheirChecksAndStartsTooLargeOnes) {
  struct Case {
    const char* name;
    testkit::FirmwareImageRecipe recipe;
    bool plainFile;       // no header at all
    const char* refusal;  // null: the run starts
  };
  const Case cases[] = {
      {"plain.bin", {}, true, "Es ist keine gültige Firmware-Datei ausgewählt !"},
      {"sum.bin", {.balanced = false}, false, "Die Firmware-Datei hat eine falsche Checksumme !"},
      {"x86.bin",
       {.hardwareCode = 0},
       false,
       "Die Firmware-Datei ist nicht für eine Cortext-M4-Hardware geeignet !"},
      {"large.bin", {.size = 0x100000}, false, nullptr},
      {"good.bin", {}, false, nullptr},
  };
  bus.paths = {kDevice};
  Start();
  for (const Case& c : cases) {
    const std::string path = folder.File(c.name);
    if (c.plainFile) {
      // 4096 equal bytes and no header: judged as no firmware file at all.
      testkit::WriteFileBytes(path, std::vector<std::uint8_t>(4096, 0x5A));
    } else {
      Image(c.name, c.recipe);
    }
    window.SetControlText(kIdFirmwarePath, path);
    // OK uses the verdict of the last description, so each file is described before it is judged.
    dialog->DescribeFirmware();
    // Keeps only the box of this case, since earlier cases may have shown one.
    window.messageBoxes.clear();
    const int runsBefore = runs.load();
    dialog->OnOK();
    if (c.refusal != nullptr) {
      ASSERT_EQ(window.messageBoxes.size(), 1u) << c.name;
      EXPECT_EQ(window.messageBoxes[0].text, c.refusal);
      EXPECT_EQ(window.messageBoxes[0].icon, MessageIcon::Stop);
      EXPECT_FALSE(dialog->Busy());
    } else {
      EXPECT_TRUE(window.messageBoxes.empty()) << c.name;
      ASSERT_TRUE(PumpUntilFinished());
      EXPECT_EQ(runs.load(), runsBefore + 1);
      EXPECT_EQ(inputs.firmwarePath, path);
      EXPECT_EQ(inputs.deviceKind, "KST-F4");
    }
  }
}

TEST_F(DialogFirmwareTest, OkJudgesATypedPathByTheLastDescription) {
  bus.paths = {kDevice};
  Start();
  const std::string good = Image("good.bin", {});
  window.SetControlText(kIdFirmwarePath, good);
  dialog->DescribeFirmware();
  // Typed and confirmed before the countdown ran out: the run gets the new path.
  window.SetControlText(kIdFirmwarePath, folder.File("missing.bin"));
  dialog->OnFirmwarePathEdited();
  dialog->OnOK();
  EXPECT_TRUE(window.messageBoxes.empty());
  ASSERT_TRUE(PumpUntilFinished());
  EXPECT_EQ(inputs.firmwarePath, folder.File("missing.bin"));
}

// Start-up decorates the browse button and attaches file drop before it loads the history; the
// remembered path is described at once, and a run that starts stores it first.
TEST_F(DialogFirmwareTest, TheHistoryIsLoadedAtStartAndStoredWhenARunStarts) {
  bus.paths = {kDevice};
  const std::string good = Image("good.bin", {});
  frontEnd.stored = PathHistory{good, {good, "older.bin"}};
  Start();
  EXPECT_EQ(frontEnd.log, (std::vector<std::string>{"decorate 1001", "attach 1000", "load"}));
  EXPECT_EQ(window.Text(kIdFirmwarePath), good);
  EXPECT_EQ(dialog->FirmwareVerdict(), FirmwareState::Valid);

  const std::string other = Image("other.bin", {});
  window.SetControlText(kIdFirmwarePath, other);
  dialog->DescribeFirmware();
  dialog->OnOK();
  ASSERT_TRUE(PumpUntilFinished());
  ASSERT_TRUE(frontEnd.stored.has_value());
  // The path of the run just started heads the history, and the older entries keep their order
  // behind it. The path combo is refilled with the same list.
  EXPECT_EQ(frontEnd.stored->items, (std::vector<std::string>{other, good, "older.bin"}));
  EXPECT_EQ(window.comboItems[kIdFirmwarePath], frontEnd.stored->items);
}

// Browsing does not wait for the countdown. The device type from the chosen header shows at once
// in the Good colour.
TEST_F(DialogFirmwareTest, BrowsingDescribesTheChosenFileAtOnce) {
  Start();
  window.chosenFile = Image("chosen.bin", {.deviceType = "KST-X"});
  dialog->OnBrowse();
  EXPECT_EQ(window.Text(kIdFirmwareKind), "KST-X");
  EXPECT_EQ(dialog->FirmwareVerdict(), FirmwareState::Valid);
  EXPECT_EQ(dialog->ControlColour(kIdFirmwareKind), ColourScheme::Good);
}

}  // namespace
}  // namespace kestrune
