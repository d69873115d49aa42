/*
 * Exercises MacSetzen, which takes a proposed serial number and configured MAC ranges, asks an
 * operator a series of questions, reads the device's OTP area again, writes an identity record
 * into a free OTP block and then requests a rescan. The fixture keeps the state of a last
 * discovery (device path, identity state, OTP copy), and each Run builds a MacSetzenState from
 * those members; a run changes at least m_rescanRequested through it. After a write, Discover must
 * be called again so that the copy matches the device. Questions go either to a recording window
 * with scripted answers and a dialog runner, or to a ScriptedOperator. Faults added on the
 * simulated bench drive the failure outcomes.
 */
#include "app/mac_setzen.h"
#include "app/window_identity_operator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/identity_display.h"
#include "device/enumerate.h"
#include "serials/identity_assignment.h"
#include "serials/identity_write.h"
#include "serials/mac_range.h"
#include "sim/sim_bench.h"
#include "testkit/fixed_time.h"
#include "testkit/identity_write_faults.h"
#include "testkit/recording_window.h"
#include "usb/usb_stdfu.h"

namespace kestrune {
namespace {

using testkit::FixedNow;

// Every request of `kind` from now on fails.
SimFault Failing(SimRequest kind) {
  SimFault fault;
  fault.action = SimFaultAction::Fail;
  fault.request = kind;
  // The count limits how many matching requests fail.
  fault.count = 1000;
  return fault;
}

const char* const kReplace =
    "Das Gerät hat bereits eine Seriennummer !\n\nSoll diese ersetzt werden ?";
const char* const kOutside =
    "Die aktuelle Seriennummer ist außerhalb des Bereiches aus ./Infos/MacList.cfg !";

// One simulated device on its bench, reached through the DFU library over USB, with the state
// that the dialog keeps from its last discovery.
class MacSetzenTest : public testing::Test {
 protected:
  void SetUp() override {
    // The single range configured here is the one every test relies on: proposal 500000 gets MAC
    // 02-AB-00-00-00-00, while 7 and 9 lie outside every range.
    m_ranges.Configure(sizeof(MacRange), -1);
    const MacRange range{0x02AB00000000, 1000, 500000, 1};
    m_ranges.Insert(&range, 0x7FFFFFFF, 1);
    NewBench();
  }
  // A fresh bench with one default device, discovered.
  void NewBench() {
    // The library is built on the bench, so it is released before the bench it refers to is
    // replaced.
    m_stdfu.reset();
    m_bench = std::make_unique<SimBench>(m_clock);
    m_stdfu = std::make_unique<UsbStdfuLibrary>(*m_bench, m_clock);
    AddDevice(DefaultSimDevice(""));
  }
  void AddDevice(SimDeviceConfig config) {
    config.timing = InstantTiming();
    ASSERT_TRUE(m_bench->AddDevice(std::move(config)).device.has_value());
    // Each added device is discovered at once, so path, identity state and OTP copy match the
    // bench.
    Discover();
  }
  void Discover() {
    Discovery found = Enumerate(*m_stdfu, *m_bench, m_clock);
    m_devicePath = found.devicePath;
    m_identityState = found.identityState;
    // When no OTP image is read, the earlier copy is kept.
    if (found.otpImage) m_otpImage = *found.otpImage;
  }
  MacSetzenResult Run() {
    MacSetzenState state{m_ranges,   m_nextSerial, m_identityState,  m_devicePath,
                         m_otpImage, m_shared,     m_rescanRequested};
    // Questions become message boxes on m_window, answered from m_window.answers; the serial
    // dialog is handed to m_runner.
    WindowIdentityOperator asker(m_window, m_runner);
    // FixedNow makes the assignment date of every written record the same, so the expected date
    // text is fixed.
    const MacSetzenServices services{asker, *m_stdfu, m_clock, {}, FixedNow, UtcCalendar};
    return MacSetzen(services, state);
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : m_window.messageBoxes) texts.push_back(box.caption + ": " + box.text);
    return texts;
  }
  // Reads device 0's OTP straight from the bench, bypassing USB, so what is checked is what the
  // device holds.
  std::vector<std::uint8_t> OtpBlockOnDevice(std::uint32_t block) {
    return m_bench->Peek(0, kOtpAlternate, kOtpAddress + kOtpBlockSize * block, kOtpBlockSize);
  }

  VirtualClock m_clock;
  std::unique_ptr<SimBench> m_bench;
  std::unique_ptr<UsbStdfuLibrary> m_stdfu;
  testkit::RecordingWindow m_window;
  RecordArray m_ranges;
  std::int32_t m_nextSerial = 500000;
  IdentityState m_identityState = IdentityState::NotRead;
  std::string m_devicePath;
  OtpImage m_otpImage{};
  RunShared m_shared;
  int m_rescanRequested = 0;
  // The operator's part of the serial-number dialog: optionally types a number, then OK.
  std::optional<std::string> m_typed;
  int m_dialogs = 0;
  // Counts dialogs, types m_typed if it is set, and always confirms with OK.
  SerialNumberDialogRunner m_runner = [this](SerialNumberDialog& dialog) {
    ++m_dialogs;
    dialog.OnInitDialog();
    if (m_typed) dialog.OnSerialChanged(*m_typed);
    return true;
  };
};

// An operator that answers from a script and notes what it was asked and told, in order.
class ScriptedOperator final : public IdentityOperator {
 public:
  bool ReplaceIdentity() override { return Answer("replace?"); }
  bool AcceptSerialOutsideRanges() override { return Answer("outside ranges?"); }
  bool ConfirmRecord(SerialNumberDialog& dialog) override {
    dialog.OnInitDialog();
    // The dialog's proposed text is part of the question; a yes only counts if the dialog filled
    // its record.
    return Answer("confirm " + dialog.m_serialText + "?") && dialog.m_recordFilled;
  }
  void Tell(IdentityNotice notice) override { heard.push_back(TextOf(notice).text); }
  void Tell(const OperatorMessage& message) override { heard.push_back(message.text); }

  std::vector<bool> answers;  // taken in order; none left: no
  std::vector<std::string> heard;

 private:
  bool Answer(const std::string& question) {
    heard.push_back(question);
    // Once the script runs out, every further question is answered no.
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

TEST_F(MacSetzenTest, AsksItsOperatorInOrderAndStopsAtTheFirstNo) {
  // The first write gives the device an identity, so every case below starts with the replace
  // question; serial 9 then brings the outside-ranges question.
  ASSERT_EQ(Run().outcome, MacSetzenOutcome::Written);
  Discover();
  m_nextSerial = 9;  // outside every range
  const struct {
    std::vector<bool> answers;
    std::vector<std::string> heard;
    MacSetzenOutcome outcome;
  } cases[] = {
      {{false}, {"replace?"}, MacSetzenOutcome::Declined},
      {{true, false}, {"replace?", "outside ranges?"}, MacSetzenOutcome::Declined},
      {{true, true, false},
       {"replace?", "outside ranges?", "confirm 9?"},
       MacSetzenOutcome::Declined},
      {{true, true, true},
       {"replace?", "outside ranges?", "confirm 9?"},
       MacSetzenOutcome::Written},
      // The number is in the device now.
      {{true, true, true},
       {"replace?", "outside ranges?", "confirm 9?", "Diese Seriennummer ist bereits im Gerät !"},
       MacSetzenOutcome::AlreadyInDevice},
  };
  for (const auto& c : cases) {
    ScriptedOperator asker;
    asker.answers = c.answers;
    MacSetzenState state{m_ranges,   m_nextSerial, m_identityState,  m_devicePath,
                         m_otpImage, m_shared,     m_rescanRequested};
    EXPECT_EQ(MacSetzen({asker, *m_stdfu, m_clock, {}, FixedNow, UtcCalendar}, state).outcome,
              c.outcome);
    EXPECT_EQ(asker.heard, c.heard);
    // Rediscovering after each case lets the next case see what the previous one wrote; the last
    // case meets number 9, which the fourth case put in the device.
    Discover();
  }
}

TEST_F(MacSetzenTest, WritesTheFirstIdentityIntoBlockOneAndDiscoveryShowsIt) {
  ASSERT_EQ(m_identityState, IdentityState::NotProgrammed);
  m_shared.m_abortRequested = 1;  // left over from an aborted run: must not stop this write
  const MacSetzenResult result = Run();
  EXPECT_EQ(result.outcome, MacSetzenOutcome::Written);
  // The first identity goes into block 1, and block 0 stays erased.
  EXPECT_EQ(result.block, 1u);
  EXPECT_TRUE(m_window.messageBoxes.empty());
  // Exactly one rescan is requested for the single write.
  EXPECT_EQ(m_rescanRequested, 1);
  const std::vector<std::uint8_t> written = OtpBlockOnDevice(1);
  EXPECT_EQ(written, std::vector<std::uint8_t>(result.record.begin(), result.record.end()));
  EXPECT_EQ(OtpBlockOnDevice(0), std::vector<std::uint8_t>(32, 0xFF));

  // Only a fresh discovery shows the new identity; the fixture's copy is otherwise stale.
  Discover();
  EXPECT_EQ(m_identityState, IdentityState::Present);
  const IdentityDisplay shown = ShowDeviceIdentity(m_otpImage, UtcCalendar);
  EXPECT_EQ(shown.serialNumber, "500000");
  EXPECT_EQ(shown.macA, "02-AB-00-00-00-00");
  EXPECT_EQ(shown.macB, "02-AB-00-00-00-01");
  EXPECT_EQ(shown.assignmentDate, "2014-05-17 13:45:09");
}

TEST_F(MacSetzenTest, ADeviceWithAnIdentityAsksBeforeReplacingIt) {
  ASSERT_EQ(Run().outcome, MacSetzenOutcome::Written);
  Discover();

  // The refusing default: nothing else happens.
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::Declined);
  // The dialog count is still 1, from the first run: a refused replacement never reaches the
  // dialog.
  EXPECT_EQ(m_dialogs, 1);
  EXPECT_THAT(Boxes(), testing::ElementsAre(std::string("Warnung: ") + kReplace));
  EXPECT_EQ(m_window.messageBoxes[0].buttons, MessageButtons::YesNo);

  // Yes, same number: refused although the time differs.
  m_window.ClearRecord();
  m_window.messageBoxes.clear();
  m_window.answers = {MessageResult::Yes};
  // Writing the number already stored is refused with an information box, even though the
  // assignment time would differ.
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::AlreadyInDevice);
  EXPECT_THAT(Boxes(),
              testing::ElementsAre(std::string("Warnung: ") + kReplace,
                                   "Information: Diese Seriennummer ist bereits im Gerät !"));

  // Yes, another number: the next block.
  m_window.messageBoxes.clear();
  m_window.answers = {MessageResult::Yes};
  // The typed number replaces the proposal; block 1 is taken, so the write goes to block 2.
  m_typed = "500001";
  const MacSetzenResult second = Run();
  EXPECT_EQ(second.outcome, MacSetzenOutcome::Written);
  EXPECT_EQ(second.block, 2u);
  Discover();
  EXPECT_EQ(ShowDeviceIdentity(m_otpImage, UtcCalendar).serialNumber, "500001");
}

TEST_F(MacSetzenTest, RefusesWithoutRangesDeviceUnreadOtpOrFreeBlock) {
  RecordArray none;
  MacSetzenState state{none,       m_nextSerial, m_identityState,  m_devicePath,
                       m_otpImage, m_shared,     m_rescanRequested};
  WindowIdentityOperator asker(m_window, m_runner);
  // With no ranges, MacSetzen refuses with the range warning as the only box.
  EXPECT_EQ(MacSetzen({asker, *m_stdfu, m_clock, {}, FixedNow, UtcCalendar}, state).outcome,
            MacSetzenOutcome::NoRange);
  EXPECT_THAT(Boxes(),
              testing::ElementsAre(
                  "Warnung: In ./Infos/MacList.cfg ist kein gültiger Bereich eingetragen !"));

  m_window.messageBoxes.clear();
  const std::string path = m_devicePath;
  m_devicePath.clear();  // no device at the last discovery
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::OpenFailed);
  EXPECT_THAT(Boxes(), testing::ElementsAre("Fehler: Das Gerät konnte nicht geöffnet werden !"));

  m_window.messageBoxes.clear();
  m_devicePath = path;
  // With the OTP unread at the last discovery, nothing is written.
  m_identityState = IdentityState::NotRead;
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::NotRead);
  EXPECT_THAT(Boxes(),
              testing::ElementsAre(
                  "Fehler: Die Speicherplätze des Gerätes konnten nicht gelesen werden !"));

  m_window.messageBoxes.clear();
  Discover();
  // Only the fixture's copy changes: zeroing block 15 in it is enough for MacSetzen to report the
  // area full, while the device still has block 1 blank.
  std::fill(m_otpImage.begin() + 15 * kOtpBlockSize, m_otpImage.begin() + 16 * kOtpBlockSize, 0);
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::AreaFull);
  EXPECT_THAT(Boxes(), testing::ElementsAre("Fehler: Alle Speicherplätze sind auf gebraucht !"));
  EXPECT_EQ(m_dialogs, 1);
  // None of these refusals wrote anything, so no rescan is requested.
  EXPECT_EQ(m_rescanRequested, 0);
  EXPECT_EQ(OtpBlockOnDevice(1), std::vector<std::uint8_t>(32, 0xFF));
}

// The window keeps discovering while the dialog is open: what counts is the device as it is when
// the operator confirms.
TEST_F(MacSetzenTest, ADeviceThatChangedWhileTheDialogWasOpenIsCheckedAgain) {
  const std::string path = m_devicePath;
  // State is read again after the dialog: clearing the path while the dialog is open makes the run
  // fail at the open.
  m_runner = [this](SerialNumberDialog& dialog) {
    dialog.OnInitDialog();
    m_devicePath.clear();  // unplugged
    return true;
  };
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::OpenFailed);

  m_devicePath = path;
  m_runner = [this](SerialNumberDialog& dialog) {
    dialog.OnInitDialog();
    // An identity appearing during the dialog brings the replace question after it, and its
    // default answer stops the write.
    m_identityState = IdentityState::Present;  // another device, with an identity, plugged in
    return true;
  };
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::Declined);  // No is the default
  EXPECT_THAT(Boxes(), testing::ElementsAre("Fehler: Das Gerät konnte nicht geöffnet werden !",
                                            std::string("Warnung: ") + kReplace));
  EXPECT_EQ(OtpBlockOnDevice(1), std::vector<std::uint8_t>(32, 0xFF));
}

TEST_F(MacSetzenTest, AProposalOutsideEveryRangeIsQuestioned) {
  m_nextSerial = 7;
  // Serial 7 is questioned before the dialog, so the dialog never opens when the answer is Cancel.
  EXPECT_EQ(Run().outcome, MacSetzenOutcome::Declined);  // Cancel is the default
  EXPECT_EQ(m_dialogs, 0);
  EXPECT_THAT(Boxes(), testing::ElementsAre(std::string("Warnung: ") + kOutside));
  EXPECT_EQ(m_window.messageBoxes[0].buttons, MessageButtons::OkCancel);

  // Accepted: the MACs come from the first range, below its first address.
  m_window.answers = {MessageResult::Ok};
  const MacSetzenResult result = Run();
  EXPECT_EQ(result.outcome, MacSetzenOutcome::Written);
  EXPECT_EQ(MacText(DecodeIdentity(result.record.data())->macA), "02-AA-FF-F0-BD-CE");
}

// The set-address command before the OTP write fails on the device: the pointer stays where
// discovery left it, at block 0. The command is tried again and the record lands in block 1 only.
TEST_F(MacSetzenTest, ASetAddressEndingInDfuErrorIsRetriedAndNoBlockElseIsWritten) {
  SimFault fault;
  fault.action = SimFaultAction::DfuError;
  fault.request = SimRequest::Dnload;
  fault.nth = 2;  // download 1 was discovery's set-address
  // errTARGET is the DFU status the device reports for that download.
  fault.status = errTARGET;
  m_bench->AddFault(0, fault);
  const MacSetzenResult result = Run();
  EXPECT_EQ(result.outcome, MacSetzenOutcome::Written);
  EXPECT_EQ(result.block, 1u);
  EXPECT_TRUE(m_window.messageBoxes.empty());
  EXPECT_EQ(OtpBlockOnDevice(0), std::vector<std::uint8_t>(32, 0xFF));
  EXPECT_EQ(OtpBlockOnDevice(1),
            std::vector<std::uint8_t>(result.record.begin(), result.record.end()));
}

// What the device holds is asked again just before the write: a copy from before the questions
// is never trusted with OTP, which cannot be written twice.
TEST_F(MacSetzenTest, ABlockTakenOrADeviceChangedSinceTheQuestionsStopsTheWrite) {
  // A different record, used to stand in for what another writer puts into block 1 during the
  // dialog.
  const OtpBlock other = EncodeIdentity({.macA = {0x02, 0xAB, 0, 0, 0, 9}, .serialNumber = 9});
  struct Case {
    const char* name;
    std::function<void()> duringDialog;
    MacSetzenOutcome outcome;
    const char* text;
    std::vector<std::uint8_t> block1;
    // Runs before the questions; defaulted to doing nothing, so only the last case needs to set
    // it.
    std::function<void()> beforeQuestions = [] {};
  };
  const std::vector<std::uint8_t> blank(32, 0xFF);
  const char* const otherDevice =
      "Angeschlossen ist nicht mehr das Gerät, für das die Seriennummer bestätigt wurde: es wurde "
      "nichts geschrieben !";
  const Case cases[] = {
      {"another process wrote the block",
       [&] {
         // A separate session writes block 1 while the dialog is open, so the recheck before the
         // write finds the block taken.
         DfuSession session{.dfu = *m_stdfu, .clock = m_clock, .onBytes = {}};
         ASSERT_EQ(WriteIdentityBlock(session, m_devicePath, 1, other, m_otpImage),
                   IdentityWriteOutcome::Written);
       },
       MacSetzenOutcome::BlockTaken,
       "Der gewählte Speicherplatz wurde inzwischen beschrieben oder gesperrt: es wurde nichts "
       "geschrieben !",
       std::vector<std::uint8_t>(other.begin(), other.end())},
      {"the block was locked", [&] { m_bench->LockOtpBlock(0, 1); }, MacSetzenOutcome::BlockTaken,
       "Der gewählte Speicherplatz wurde inzwischen beschrieben oder gesperrt: es wurde nichts "
       "geschrieben !",
       blank},
      // The copy after the dialog names another device than the one asked about.
      {"another device after the dialog", [&] { m_otpImage[kUniqueIdOffset] ^= 1; },
       MacSetzenOutcome::OtherDevice, otherDevice, blank},
      // The device at the path is not the one the copy was read from.
      {"another device at the write", [] {}, MacSetzenOutcome::OtherDevice, otherDevice, blank,
       [&] { m_otpImage[kUniqueIdOffset] ^= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes or locks OTP, so each one starts on a fresh bench with a fresh discovery.
    NewBench();
    m_window.messageBoxes.clear();
    c.beforeQuestions();
    // The runner captures `c` by reference; this is valid because `cases` outlives the loop.
    m_runner = [&c](SerialNumberDialog& dialog) {
      dialog.OnInitDialog();
      c.duringDialog();
      return true;
    };
    EXPECT_EQ(Run().outcome, c.outcome);
    EXPECT_THAT(Boxes(), testing::ElementsAre(std::string("Fehler: ") + c.text));
    EXPECT_EQ(OtpBlockOnDevice(1), c.block1);
    // Block 2 staying blank shows that the run does not move on to the next block.
    EXPECT_EQ(OtpBlockOnDevice(2), blank);
  }
}

TEST_F(MacSetzenTest, DeviceFaultsGiveTheirErrorTexts) {
  struct Case {
    const char* name;
    std::function<void(SimBench&)> arrange;
    MacSetzenOutcome outcome;
    const char* text;
    // 1 where the write was already under way when it failed, 0 where the run stopped before
    // writing.
    int rescan;
  };
  const Case cases[] = {
      {"device gone", [](SimBench& bench) { bench.Unplug(0); }, MacSetzenOutcome::OpenFailed,
       "Das Gerät konnte nicht geöffnet werden !", 0},
      {"alternate not selectable",
       [](SimBench& bench) { bench.AddFault(0, Failing(SimRequest::SetInterface)); },
       MacSetzenOutcome::SelectFailed, "Fehler beim Programmieren !", 0},
      {"downloads of the write fail",
       [](SimBench& bench) {
         // Wrapped by IntoTheIdentityWrite, a failing download hits the write itself. The select
         // and recheck cases add their faults directly and fail earlier.
         bench.AddFault(0, testkit::IntoTheIdentityWrite(bench, Failing(SimRequest::Dnload)));
       },
       MacSetzenOutcome::WriteFailed, "Fehler beim Programmieren !", 1},
      {"OTP area not readable before the write",
       [](SimBench& bench) { bench.AddFault(0, Failing(SimRequest::Upload)); },
       MacSetzenOutcome::NotRechecked,
       "Die Speicherplätze des Gerätes konnten vor dem Programmieren nicht erneut gelesen "
       "werden: es wurde nichts geschrieben !",
       0},
      {"read-back fails",
       [](SimBench& bench) {
         // A plain failing upload stops the recheck (NotRechecked above); wrapped, it lets the
         // write through and fails the read-back.
         bench.AddFault(0, testkit::IntoTheIdentityWrite(bench, Failing(SimRequest::Upload)));
       },
       MacSetzenOutcome::ReadBackFailed, "Fehler beim Prüfen !", 1},
      // The block's data download (after its set-address) stores only a part of the record.
      {"read-back differs",
       [](SimBench& bench) {
         SimFault partial;
         partial.action = SimFaultAction::Partial;
         partial.request = SimRequest::Dnload;
         // Only 8 bytes of the record reach the device, so the read-back differs from what was
         // sent.
         partial.bytes = 8;
         bench.AddFault(0, testkit::IntoTheIdentityWrite(bench, partial, 2));
       },
       MacSetzenOutcome::Differs, "Die Daten wurden nicht gültig programmiert !", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewBench();
    m_window.messageBoxes.clear();
    // Reset for each case, since the expected count is per run.
    m_rescanRequested = 0;
    c.arrange(*m_bench);
    EXPECT_EQ(Run().outcome, c.outcome);
    EXPECT_THAT(Boxes(), testing::ElementsAre(std::string("Fehler: ") + c.text));
    EXPECT_EQ(m_rescanRequested, c.rescan);
  }
}

}  // namespace
}  // namespace kestrune
