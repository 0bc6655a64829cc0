/*
 * Replays short event sequences on the capture lifecycle and checks each answer, then the final
 * state and the cancellation flag. A capture goes from selecting to capturing to finished, or
 * straight from selecting to finished. A cancellation only records the wish and tells the caller
 * whether to end now; finish() is what changes the state to finished.
 */
#include "capture/geometry/ScreenCaptureLifecycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumaroo {
namespace {

using State = ScreenCaptureLifecycle::State;

enum class Event { release, cancel, finish };

struct Step {
    Event event;
    // True tells the caller to act: start capturing, end at once, or report the end. False means
    // there is nothing to do now, though a cancellation may still have been recorded.
    bool answer; // what the lifecycle says to the event
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    State state;
    // Checked apart from the state because it outlasts the end: a capture cancelled midway still
    // finishes with this set.
    bool cancellationRequested;
};

bool apply(ScreenCaptureLifecycle& lifecycle, Event event)
{
    switch (event) {
    case Event::release:
        return lifecycle.beginCapturing();
    case Event::cancel:
        return lifecycle.requestCancellation();
    case Event::finish:
        return lifecycle.finish();
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return false;
}

TEST(ScreenCaptureLifecycle, EventSequencesEndOnceAndNeverForgetACancellation)
{
    const Case cases[] = {
        {"nothing happened yet", {}, State::selecting, false},
        {"released, then the result", {{Event::release, true}, {Event::finish, true}}, State::finished, false},
        {"Escape while choosing ends at once", {{Event::cancel, true}, {Event::finish, true}}, State::finished, true},
        {"a release after a cancellation starts nothing",
         {{Event::cancel, true}, {Event::release, false}},
         State::selecting,
         true},
        {"a planning failure or a missing screen ends while choosing",
         {{Event::finish, true}, {Event::release, false}},
         State::finished,
         false},
        {"a cancellation while capturing waits for the result",
         {{Event::release, true}, {Event::cancel, false}},
         State::capturing,
         true},
        {"Escape then a screen change while capturing",
         {{Event::release, true}, {Event::cancel, false}, {Event::cancel, false}, {Event::finish, true}},
         State::finished,
         true},
        {"a second release while capturing",
         {{Event::release, true}, {Event::release, false}},
         State::capturing,
         false},
        {"once finished nothing more happens",
         {{Event::release, true},
          {Event::finish, true},
          {Event::cancel, false},
          {Event::release, false},
          {Event::finish, false}},
         State::finished,
         false},
        {"a cancellation after the end is not recorded",
         {{Event::finish, true}, {Event::cancel, false}},
         State::finished,
         false},
    };
    for (const Case& c : cases) {
        // A fresh object per row keeps one sequence's state from leaking into the next.
        ScreenCaptureLifecycle lifecycle;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(apply(lifecycle, c.steps[i].event), c.steps[i].answer) << c.name << ", step " << i + 1;
        // Checked after the last step only; the path there is covered by the answers.
        EXPECT_EQ(lifecycle.state, c.state) << c.name;
        EXPECT_EQ(lifecycle.cancellationRequested, c.cancellationRequested) << c.name;
    }
}

} // namespace
} // namespace lumaroo
