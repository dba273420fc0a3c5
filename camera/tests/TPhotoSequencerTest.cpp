// The shutter's countdown and burst as a table of scripts, stepped by a timer
// the test fires by hand; one run on the real timer with a short interval.
#include "TPhotoSequencer.h"
#include "TManualSequenceTimer.h"
#include "TestSupport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using TManualTimer = TManualSequenceTimer;

struct Case {
  const char *name;
  int countdown, burst;
  // The photos that fail (1 = the first of the run); answered at once unless
  // the script answers them ("ok", "bad").
  QList<int> failing;
  bool answeredLater;
  // go: release with something to take; no: release with nothing to take
  // (also for the releases still to count); tick: the interval is up; stop:
  // Cancel; ok/bad: answer the photo under way; burst=N: the burst choice
  // changes.
  const char *script;
  // Countdown numbers, "hide" for its end, "shot" for each photo asked for.
  const char *told;
  bool busyAfter;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

class PhotoSequence : public ::testing::TestWithParam<Case> {};

TEST_P(PhotoSequence, FollowsTheScript) {
  const Case &c = GetParam();
  TPhotoSequencer sequence;
  auto owned = std::make_unique<TManualTimer>();
  TManualTimer *timer = owned.get();
  sequence.SetTimer(std::move(owned));
  sequence.SetInterval(250);
  sequence.SetCountdown(c.countdown);
  sequence.SetBurst(c.burst);

  QStringList told;
  int shots = 0;
  QObject::connect(&sequence, &TPhotoSequencer::CountdownChanged, [&](int left) {
    told << (left > 0 ? QString::number(left) : QStringLiteral("hide"));
    // The number is shown only while counting down.
    EXPECT_EQ(sequence.CountingDown(), left > 0);
  });
  QObject::connect(&sequence, &TPhotoSequencer::Shoot, [&] {
    told << QStringLiteral("shot");
    ++shots;
    EXPECT_TRUE(sequence.Shooting());
    // No wait runs while a photo is taken: the next one counts from its end.
    EXPECT_FALSE(timer->Pending());
    if (!c.answeredLater)
      sequence.ShotDone(!c.failing.contains(shots));
  });

  bool ready = true;
  sequence.SetReady([&ready] { return ready; });
  for (const QString &step : QString::fromLatin1(c.script).split(u' ', Qt::SkipEmptyParts)) {
    if (step == u"go" || step == u"no") {
      ready = step == u"go";
      sequence.Release();
    } else if (step == u"tick") {
      timer->Fire();
    } else if (step == u"stop") {
      sequence.Cancel();
    } else if (step == u"ok" || step == u"bad") {
      sequence.ShotDone(step == u"ok");
    } else if (step.startsWith(u"burst=")) {
      sequence.SetBurst(step.mid(6).toInt());
    } else {
      FAIL() << "unknown step " << step.toStdString();
    }
  }

  EXPECT_EQ(told.join(u' '), QString::fromLatin1(c.told));
  EXPECT_EQ(sequence.Busy(), c.busyAfter);
  // A wait is pending exactly while counting down or between two photos.
  EXPECT_EQ(timer->Pending(), sequence.Busy() && !sequence.Shooting());
  for (int ms : timer->intervals)
    EXPECT_EQ(ms, 250);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Shutter, PhotoSequence, ::testing::Values(
    //   name                                countdown burst failing later script / told / busy after
    Case{"OnePhotoAtOnce",                      0, 1, {}, false, "go", "shot", false},
    Case{"ThreeSecondCountdown",                3, 1, {}, false, "go tick tick tick", "3 2 1 hide shot", false},
    Case{"TenSecondCountdown",                 10, 1, {}, false, "go tick tick tick tick tick tick tick tick tick tick",
         "10 9 8 7 6 5 4 3 2 1 hide shot", false},
    Case{"CountdownUnderWay",                  10, 1, {}, false, "go tick", "10 9", true},
    Case{"BurstOfThree",                        0, 3, {}, false, "go tick tick", "shot shot shot", false},
    Case{"BurstWaitsForItsInterval",            0, 3, {}, false, "go tick", "shot shot", true},
    Case{"CountdownThenBurstOfFive",            3, 5, {}, false, "go tick tick tick tick tick tick tick",
         "3 2 1 hide shot shot shot shot shot", false},
    Case{"ReleaseDuringCountdownStopsIt",       3, 3, {}, false, "go tick go tick tick tick", "3 2 hide", false},
    Case{"ReleaseBetweenPhotosStopsTheBurst",   0, 5, {}, false, "go tick go tick tick", "shot shot", false},
    Case{"CancelDuringCountdown",               3, 1, {}, false, "go stop tick", "3 hide", false},
    Case{"CancelBetweenPhotos",                 3, 3, {}, false, "go tick tick tick stop tick", "3 2 1 hide shot", false},
    Case{"FailedPhotoEndsTheBurst",             0, 5, {2}, false, "go tick tick tick", "shot shot", false},
    Case{"FailedFirstPhotoAfterCountdown",      3, 3, {1}, false, "go tick tick tick tick", "3 2 1 hide shot", false},
    Case{"NothingToTakeStartsNothing",          3, 3, {}, false, "no tick", "", false},
    Case{"NothingToTakeStillStopsACountdown",   3, 1, {}, false, "go no tick", "3 hide", false},
    Case{"AgainAfterTheEnd",                    0, 1, {}, false, "go go go", "shot shot shot", false},
    Case{"BurstReadWhenTheCountdownEnds",       3, 1, {}, false, "go burst=3 tick tick tick tick tick",
         "3 2 1 hide shot shot shot", false},
    // Photos that take a while (screen copies), answered by the script.
    Case{"NextPhotoWaitsForTheSlowOne",         0, 3, {}, true, "go tick tick", "shot", true},
    Case{"SlowBurstOfThree",                    0, 3, {}, true, "go ok tick ok tick ok", "shot shot shot", false},
    Case{"SlowPhotoThatFails",                  0, 3, {}, true, "go bad tick", "shot", false},
    Case{"CancelWhileAPhotoIsTaken",            0, 3, {}, true, "go stop ok tick", "shot", false},
    Case{"StrayAnswerWhenIdleIsIgnored",        0, 3, {}, true, "ok tick", "", false},
    Case{"ReleaseMeanwhileCountsAfterIt",       0, 1, {}, true, "go go ok ok", "shot shot", false},
    Case{"TwoReleasesMeanwhileCountTwice",      0, 1, {}, true, "go go go ok ok ok", "shot shot shot", false},
    Case{"ReleaseMeanwhileStopsTheBurstAfterIt",0, 3, {}, true, "go go ok tick", "shot", false},
    Case{"ReleaseMeanwhileStartsAgainAfterAFailure", 0, 3, {}, true, "go go bad ok", "shot shot", true},
    Case{"ReleaseMeanwhileStartsTheCountdown",  3, 1, {}, true, "go tick tick tick go ok", "3 2 1 hide shot 3", true},
    Case{"ReleaseMeanwhileWithNothingToTake",   0, 1, {}, true, "go no ok", "shot", false},
    Case{"CancelDropsTheReleasesMeanwhile",     0, 1, {}, true, "go go stop ok", "shot", false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
// clang-format on

TEST(PhotoSequenceTimer, StepsOneSecondApartUnlessSet) {
  TPhotoSequencer sequence;
  EXPECT_EQ(sequence.Interval(), 1000);
  auto owned = std::make_unique<TManualTimer>();
  TManualTimer *timer = owned.get();
  sequence.SetTimer(std::move(owned));
  sequence.SetCountdown(3);
  sequence.Release();
  timer->Fire();
  EXPECT_EQ(timer->intervals, QList<int>({1000, 1000}));
}

TEST(PhotoSequenceTimer, RealTimerRunsTheWholeSequence) {
  TPhotoSequencer sequence;
  sequence.SetInterval(1);
  sequence.SetCountdown(3);
  sequence.SetBurst(3);
  QStringList told;
  QObject::connect(&sequence, &TPhotoSequencer::CountdownChanged,
                   [&](int left) { told << QString::number(left); });
  QObject::connect(&sequence, &TPhotoSequencer::Shoot, [&] {
    told << QStringLiteral("shot");
    sequence.ShotDone(true);
  });
  sequence.Release();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !sequence.Busy(); }, 5000));
  EXPECT_EQ(told.join(u' '), "3 2 1 0 shot shot shot");

  // A timer set in the middle takes over the wait.
  sequence.SetInterval(60000);
  sequence.Release();
  auto owned = std::make_unique<TManualTimer>();
  TManualTimer *timer = owned.get();
  sequence.SetTimer(std::move(owned));
  EXPECT_TRUE(timer->Pending());
  timer->Fire();
  EXPECT_EQ(told.mid(7).join(u' '), "3 2");
}

} // namespace
