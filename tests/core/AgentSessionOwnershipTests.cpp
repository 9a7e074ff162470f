/*
 * Replays short scripts of register and disconnect calls on an ownership object, checking the
 * answer to each call and then the state left at the end. The steps of a scenario share one
 * object, so an expected answer depends on the steps before it. Together the scenarios fix the
 * life of a session: the first authenticated connection claims it, later ones are retained, and
 * closing the last one ends it for good, after which registration is rejected.
 */
#include "QuillonixComputerUseMacOSCore/AgentSessionOwnership.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

using quillonix::core::AgentSessionConnectionID;
using quillonix::core::AgentSessionOwnership;
using quillonix::core::AgentSessionRegistration;

namespace {

struct Register {
    std::uint64_t id;
    bool authenticated;
    AgentSessionRegistration expected;
};
struct Disconnect {
    std::uint64_t id;
    // True just for the disconnect that removes the last registered connection; an unknown or
    // already removed identity answers false.
    bool expectedClosed;
};
using Step = std::variant<Register, Disconnect>;

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    // Stays true after the session has closed: it records that a claim once happened, not that one
    // is in force.
    bool wasClaimed;
    bool sessionClosed;
    std::size_t remaining;
};

} // namespace

TEST(SessionOwnership, FollowsEveryTransition) {
    using R = AgentSessionRegistration;
    // In the last scenario 1 claims, 2 is retained, 1 leaves and 3 joins. Two connections are then
    // open, so closing 2 answers false and closing 3 answers true.
    const Scenario scenarios[] = {
        {"first authenticated connection claims", {Register{1, true, R::claimed}}, true, false, 1},
        {"unauthenticated is rejected and changes nothing", {Register{1, false, R::rejected}}, false, false, 0},
        {"second connection is retained", {Register{1, true, R::claimed}, Register{2, true, R::retained}}, true, false, 2},
        {"the same identity twice is rejected", {Register{1, true, R::claimed}, Register{1, true, R::rejected}}, true, false, 1},
        {"closing the first of two keeps the session",
         {Register{1, true, R::claimed}, Register{2, true, R::retained}, Disconnect{1, false}}, true, false, 1},
        {"closing the last closes the session",
         {Register{1, true, R::claimed}, Register{2, true, R::retained}, Disconnect{1, false}, Disconnect{2, true}},
         true, true, 0},
        {"a closed session rejects everyone",
         {Register{1, true, R::claimed}, Disconnect{1, true}, Register{2, true, R::rejected}, Register{1, true, R::rejected}},
         true, true, 0},
        {"a second disconnect of the same identity changes nothing",
         {Register{1, true, R::claimed}, Register{2, true, R::retained}, Disconnect{1, false}, Disconnect{1, false}},
         true, false, 1},
        {"disconnecting an unknown identity changes nothing", {Disconnect{9, false}}, false, false, 0},
        {"a retained connection may outlive the claimer and close the session",
         {Register{1, true, R::claimed}, Register{2, true, R::retained}, Disconnect{1, false}, Register{3, true, R::retained},
          Disconnect{2, false}, Disconnect{3, true}},
         true, true, 0},
    };
    for (const Scenario& scenario : scenarios) {
        // A new object for each scenario, because a closed session would reject the registrations
        // of the next one.
        AgentSessionOwnership ownership;
        for (const Step& step : scenario.steps) {
            if (const Register* r = std::get_if<Register>(&step)) {
                EXPECT_EQ(ownership.registerConnection(AgentSessionConnectionID{r->id}, r->authenticated), r->expected)
                    << scenario.name << ": register " << r->id;
            } else {
                const Disconnect& d = std::get<Disconnect>(step);
                EXPECT_EQ(ownership.disconnect(AgentSessionConnectionID{d.id}), d.expectedClosed)
                    << scenario.name << ": disconnect " << d.id;
            }
        }
        EXPECT_EQ(ownership.wasClaimed, scenario.wasClaimed) << scenario.name;
        EXPECT_EQ(ownership.sessionClosed, scenario.sessionClosed) << scenario.name;
        EXPECT_EQ(ownership.authenticatedConnections.size(), scenario.remaining) << scenario.name;
    }
}
