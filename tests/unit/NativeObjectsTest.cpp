/*
 * Checks the order in which the registry runs its service groups through their stages, at
 * construction and at destruction, and how it looks a group up by type. The groups do no work of
 * their own: each stage appends a line to one shared journal, which the first test compares with
 * the full expected sequence. The registry needs an event queue, which gets a trigger that does
 * nothing.
 */
#include "core/NativeObjects.h"
#include "core/EventQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvant {
namespace {

class NoTrigger : public EventTrigger {
public:
    void takeCurrentContext() override {}
    void clearContext() override {}
    bool hasContext() const override { return false; }
    void schedule() override {}
    void fire() override {}
};

// Global because the registry creates the groups itself, so a test has no other way to hand them a
// place to write. It outlives the registry, whose destruction still writes to it.
std::vector<std::string> journal;

// Writes every stage the registry runs into the journal, under the group's name.
template <char Name> class JournalGroup : public ServiceGroup {
public:
    explicit JournalGroup(NativeObjects& registry) : ServiceGroup(registry) { note("new"); }
    ~JournalGroup() override { note("gone"); }
    void createServices() override { note("services"); }
    void createDelegates() override { note("delegates"); }
    void wire() override { note("wire"); }
    void createLate() override { note("late"); }
    void releaseClients() override { note("-clients"); }
    void deleteServices() override { note("-services"); }
    void deleteLate() override { note("-late"); }
    void deleteDelegates() override { note("-delegates"); }

private:
    // For Name 'a' and stage "new" the entry is "a:new".
    static void note(const char* stage) { journal.push_back(std::string(1, Name) + ":" + stage); }
};

// The order of this table is the order of the forward stages; the backward ones run from c to a.
const ServiceGroupEntry kGroups[] = {
    {"a", makeServiceGroup<JournalGroup<'a'>>},
    {"b", makeServiceGroup<JournalGroup<'b'>>},
    {"c", makeServiceGroup<JournalGroup<'c'>>},
};

TEST(NativeObjects, BuildsAndTearsDownTheGroupsStageByStage) {
    // Entries of another test in the same process would otherwise come first and break the exact
    // match.
    journal.clear();
    EventQueue queue(std::make_shared<NoTrigger>());
    {
        // The inner scope ends the registry's life before the last check, so that the teardown is
        // in the journal by then.
        NativeObjects registry(queue, kGroups);
        EXPECT_THAT(journal, testing::ElementsAre(                            //
                                 "a:new", "b:new", "c:new",                   //
                                 "a:services", "b:services", "c:services",    //
                                 "a:delegates", "b:delegates", "c:delegates", //
                                 "a:wire", "b:wire", "c:wire",                //
                                 "a:late", "b:late", "c:late"));
        // From here on the journal holds only what the lookup and the teardown add.
        journal.clear();
        // A group is found by its type.
        registry.group<JournalGroup<'b'>>();
        EXPECT_TRUE(journal.empty());
    }
    // Clients first, services and late services backwards, delegates forwards.
    EXPECT_THAT(journal, testing::ElementsAre(                               //
                             "a:-clients", "b:-clients", "c:-clients",       //
                             "c:-services", "b:-services", "a:-services",    //
                             "c:-late", "b:-late", "a:-late",                //
                             "a:-delegates", "b:-delegates", "c:-delegates", //
                             "a:gone", "b:gone", "c:gone"));
}

TEST(NativeObjects, AGroupNotInTheTableFailsTheLookup) {
    EventQueue queue(std::make_shared<NoTrigger>());
    // The span covers just the first entry, so only group a is built, and looking up c must throw
    // although its type exists.
    NativeObjects registry(queue, std::span(kGroups, 1));
    EXPECT_THROW(registry.group<JournalGroup<'c'>>(), std::logic_error);
}

} // namespace
} // namespace orvant
