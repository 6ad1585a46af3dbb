// The plug-in inside a host whose X error handler ends the process on any error outside its own traps, as
// GDK's does: while an instance lives, an error on a connection of the plug-in's is taken by the plug-in's
// handler, and every other error still reaches the host's. The editor shows as a host shows it, on JUCE's
// connection inside a window of the host's own connection.
#include "editor/harness/CountingXErrorHandler.h"
#include "editor/harness/GoneWindow.h"
#include "editor/harness/HostFrame.h"
#include "editor/harness/JuceDisplayEvents.h"
#include "editor/harness/TestWindows.h"

#include <hosting/seams/OwnXErrorHandler.h>
#include <hosting/seams/WindowReturnWatch.h>
#include <support/XErrorTrap.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Where the errors of one request went.
struct XErrorReach
{
    int takenByThePlugIn = 0;
    int reachedTheHost = 0;
};

XErrorReach reachOfErrors(const CountingXErrorHandler& host, const std::function<void()>& request)
{
    const int taken = OwnXErrorHandler::errorsTaken();
    const int atHost = host.errors();
    request();
    return {OwnXErrorHandler::errorsTaken() - taken, host.errors() - atHost};
}
} // namespace

TEST(HostXErrorHandler, AnErrorOnAConnectionOfThePlugInsNeverReachesTheHostsHandler)
{
    CountingXErrorHandler host;
    EditorWindow window(ProjectSpec{}, WindowForm::inHostFrame);
    ASSERT_NE(juceDisplay(), nullptr);
    auto* hostConnection = window.hostFrame()->hostWindow().connection();
    GoneWindow gone;
    WindowReturnWatch watch([] {});

    struct Case
    {
        const char* name;
        std::function<void()> request;
        bool plugInsConnection;
    };
    const Case cases[] = {
        {"JUCE's connection, a parent walk's query of a window that went",
         [&] { gone.queryTreeOn(juceDisplay()); }, true},
        {"the window watch's own connection, a selection on a window that went",
         [&] { watch.watch(gone.id()); }, true},
        {"the host's own connection", [&] { gone.queryTreeOn(hostConnection); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int trapped = XErrorTrap::count();
        const auto reach = reachOfErrors(host, c.request);
        EXPECT_EQ(reach.takenByThePlugIn, c.plugInsConnection ? 1 : 0);
        EXPECT_EQ(reach.reachedTheHost, c.plugInsConnection ? 0 : 1);
        // The harness still counts an error the product caused, and fails the test during which it came.
        EXPECT_EQ(XErrorTrap::count(), trapped + reach.takenByThePlugIn);
        if (c.plugInsConnection)
            EXPECT_NONFATAL_FAILURE(XErrorTrap::checkErrorsThePlugInTook(), "took 1 X error");
    }
    EXPECT_EQ(host.errorsOn(juceDisplay()), 0) << "no error on JUCE's connection reached the host";
}

TEST(HostXErrorHandler, EveryInstanceHoldsThePlugInsHandlerAndTheLastPutsTheHostsBack)
{
    CountingXErrorHandler host;
    GoneWindow gone;
    auto first = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame);
    auto second =
        std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame, juce::Point<int>(0, 800));
    EXPECT_FALSE(host.isInstalled());

    first.reset();
    const auto whileOneLives = reachOfErrors(host, [&] { gone.queryTreeOn(juceDisplay()); });
    EXPECT_EQ(whileOneLives.takenByThePlugIn, 1) << "the second instance still holds the plug-in's handler";
    EXPECT_EQ(whileOneLives.reachedTheHost, 0);
    EXPECT_NONFATAL_FAILURE(XErrorTrap::checkErrorsThePlugInTook(), "took 1 X error");

    second.reset();
    EXPECT_TRUE(host.isInstalled()) << "the host's handler is back after the last instance";
}

TEST(HostXErrorHandler, AHandlerInstalledOverThePlugInsStaysAfterTheLastInstance)
{
    CountingXErrorHandler host;
    GoneWindow gone;
    auto instance = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame);
    // Another plug-in's, which passes every error on to the handler it replaced: the plug-in's.
    CountingXErrorHandler other(CountingXErrorHandler::Passes::onToReplaced);
    instance.reset();
    EXPECT_TRUE(other.isInstalled()) << "the last instance left the other handler in place";

    // A new instance puts the plug-in's over the other again. An error on the host's connection goes from
    // the plug-in's to the other, back to the plug-in's, and from there on to the host's, once.
    instance = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame);
    auto* hostConnection = instance->hostFrame()->hostWindow().connection();
    gone.queryTreeOn(hostConnection);
    EXPECT_EQ(other.errorsOn(hostConnection), 1);
    EXPECT_EQ(host.errorsOn(hostConnection), 1);

    instance.reset();
    EXPECT_TRUE(other.isInstalled()) << "the last instance put back the other handler it replaced";
}

namespace
{
// The handlers of one order of events, installed in this order and removed in the reverse one, so that each
// puts back what it replaced.
struct XErrorHandlers
{
    CountingXErrorHandler host;
    std::unique_ptr<CountingXErrorHandler> other;
    std::unique_ptr<CountingXErrorHandler> trap;
    std::unique_ptr<EditorWindow> instance;

    void openInstance() { instance = std::make_unique<EditorWindow>(ProjectSpec{}, WindowForm::inHostFrame); }

    std::string installed() const
    {
        if (host.isInstalled())
            return "the host's";
        if (other != nullptr && other->isInstalled())
            return "the other";
        if (trap != nullptr && trap->isInstalled())
            return "the trap's";
        return OwnXErrorHandler::isInstalled() ? "the plug-in's" : "another";
    }
};

// How often one error reached each handler.
struct XErrorCounts
{
    int plugIn, other, trap, host;
};

XErrorCounts countsOf(const XErrorHandlers& handlers, void* connection, const std::function<void()>& request)
{
    const auto count = [connection](const std::unique_ptr<CountingXErrorHandler>& handler)
    { return handler != nullptr ? handler->errorsOn(connection) : 0; };
    const XErrorCounts before{OwnXErrorHandler::errorsTaken(), count(handlers.other), count(handlers.trap),
                              handlers.host.errorsOn(connection)};
    request();
    return {OwnXErrorHandler::errorsTaken() - before.plugIn, count(handlers.other) - before.other,
            count(handlers.trap) - before.trap, handlers.host.errorsOn(connection) - before.host};
}

void expectCounts(const XErrorCounts& actual, const XErrorCounts& expected)
{
    EXPECT_EQ(actual.plugIn, expected.plugIn) << "errors the plug-in's handler took";
    EXPECT_EQ(actual.other, expected.other) << "errors that reached the other handler";
    EXPECT_EQ(actual.trap, expected.trap) << "errors that reached the trap";
    EXPECT_EQ(actual.host, expected.host) << "errors that reached the host's handler";
}

// The last instance closed and a new one opened, `times` times, while another plug-in's handler is installed
// over the plug-in's.
std::function<void(XErrorHandlers&)> reopenedUnder(CountingXErrorHandler::Passes passes, int times)
{
    return [passes, times](XErrorHandlers& handlers)
    {
        handlers.openInstance();
        handlers.other = std::make_unique<CountingXErrorHandler>(passes);
        for (int time = 0; time < times; ++time)
        {
            handlers.instance.reset();
            handlers.openInstance();
        }
        handlers.instance.reset();
    };
}
} // namespace

// Whatever goes in over or under the plug-in's handler and whatever order instances come and go in, an error
// reaches each handler at most once: one that is not on the plug-in's connections ends at the host's (unless a
// handler between passes nothing on), and one on JUCE's connection is the plug-in's.
TEST(HostXErrorHandler, AnErrorReachesEachHandlerOnceWhateverCameAndWentAroundThePlugIns)
{
    using Passes = CountingXErrorHandler::Passes;
    struct Case
    {
        const char* name;
        std::function<void(XErrorHandlers&)> events; // ends with the last instance gone
        const char* installedAfter;
        XErrorCounts hostsError, jucesError;
    };
    const Case cases[] = {
        {"a handler that passes errors on over the plug-in's, the last instance closed and opened once",
         reopenedUnder(Passes::onToReplaced, 1), "the other", {0, 1, 0, 1}, {1, 1, 0, 0}},
        {"the same, closed and opened twice", reopenedUnder(Passes::onToReplaced, 2), "the other", {0, 1, 0, 1},
         {1, 1, 0, 0}},
        {"the same, closed and opened three times", reopenedUnder(Passes::onToReplaced, 3), "the other",
         {0, 1, 0, 1}, {1, 1, 0, 0}},
        {"a handler that passes nothing on over the plug-in's, the last instance closed and opened once",
         reopenedUnder(Passes::nothing, 1), "the other", {0, 1, 0, 0}, {0, 1, 0, 0}},
        // The plug-in's went in over the trap, which its pop took out of the chain: the instance lived without
        // the plug-in's handler installed (see OwnXErrorHandler.h).
        {"a trap pushed before an instance opened and popped while it lived",
         [](XErrorHandlers& handlers)
         {
             handlers.trap = std::make_unique<CountingXErrorHandler>();
             handlers.openInstance();
             handlers.trap.reset();
             handlers.instance.reset();
         },
         "the host's", {0, 0, 0, 1}, {0, 0, 0, 1}},
        // The trap's pop puts the plug-in's back with no instance left: it stays, passing errors on.
        {"a trap pushed and popped around the last instance's close",
         [](XErrorHandlers& handlers)
         {
             handlers.openInstance();
             handlers.trap = std::make_unique<CountingXErrorHandler>();
             handlers.instance.reset();
             handlers.trap.reset();
         },
         "the plug-in's", {0, 0, 0, 1}, {1, 0, 0, 0}},
        // The last instance put the trap back in the plug-in's place, and the pop put the plug-in's back in
        // the trap's: the trap is over and gets nothing more.
        {"an instance opened and closed inside a trap pushed over the plug-in's, then the trap popped",
         [](XErrorHandlers& handlers)
         {
             handlers.openInstance();
             handlers.trap = std::make_unique<CountingXErrorHandler>();
             handlers.instance.reset();
             handlers.openInstance();
             handlers.instance.reset();
             handlers.trap.reset();
         },
         "the plug-in's", {0, 0, 0, 1}, {1, 0, 0, 0}},
    };
    GoneWindow gone;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XErrorHandlers handlers;
        c.events(handlers);
        EXPECT_EQ(handlers.installed(), c.installedAfter) << "the handler installed after the last instance";

        expectCounts(countsOf(handlers, gone.connection(), [&] { gone.queryTreeOn(gone.connection()); }),
                     c.hostsError);
        expectCounts(countsOf(handlers, juceDisplay(), [&] { gone.queryTreeOn(juceDisplay()); }), c.jucesError);
        if (c.jucesError.plugIn > 0)
            EXPECT_NONFATAL_FAILURE(XErrorTrap::checkErrorsThePlugInTook(), "took 1 X error");
        for (const auto* handler : {&handlers.host, handlers.other.get()})
            if (handler != nullptr)
                EXPECT_FALSE(handler->stoppedARound()) << "an error went round the handlers";
    }
}

// A host's handler that makes a request of its own inside itself, which fails again, nests errors one inside
// another on one thread. However deep, each reaches the host's handler once: past the depth to which the
// plug-in's handler follows an error's way down the handlers (four), it goes straight to the handler that
// was installed before the plug-in's, so a handler between them sees only the first four.
TEST(HostXErrorHandler, ErrorsNestedInsideTheHostsHandlerEachReachItOnceHoweverDeep)
{
    struct Case
    {
        const char* name;
        int depth;
        bool passingHandlerBetween;
        int reachTheOneBetween;
    };
    const Case cases[] = {
        {"four deep, the host's handler under the plug-in's", 4, false, 0},
        {"five deep", 5, false, 0},
        {"nine deep", 9, false, 0},
        {"five deep, a handler that passes errors on between the plug-in's and the host's", 5, true, 4},
        {"nine deep, the same", 9, true, 4},
    };
    GoneWindow gone;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XErrorHandlers handlers;
        handlers.host.nestFailingRequests(c.depth, [&](void* display) { gone.queryTreeOn(display); });
        handlers.openInstance();
        if (c.passingHandlerBetween)
        {
            // Over the plug-in's, left in place by the last instance, and under the plug-in's again.
            handlers.other = std::make_unique<CountingXErrorHandler>(CountingXErrorHandler::Passes::onToReplaced);
            handlers.instance.reset();
            handlers.openInstance();
        }
        expectCounts(countsOf(handlers, gone.connection(), [&] { gone.queryTreeOn(gone.connection()); }),
                     {0, c.reachTheOneBetween, 0, c.depth});
        for (const auto* handler : {&handlers.host, handlers.other.get()})
            if (handler != nullptr)
                EXPECT_FALSE(handler->stoppedARound()) << "an error went round the handlers";
    }
}

// Threads that each meet errors at once on a connection of their own, nested as above past the plug-in's
// four: each thread's errors keep their own way down the handlers, and each reaches the host's handler once.
TEST(HostXErrorHandler, ErrorsNestedOnSeveralThreadsAtOnceEachReachTheHostsHandlerOnce)
{
    constexpr int threadCount = 4;
    constexpr int errorsPerThread = 25;
    constexpr int depth = 6;
    std::vector<std::unique_ptr<GoneWindow>> gone;
    for (int thread = 0; thread < threadCount; ++thread)
        gone.push_back(std::make_unique<GoneWindow>());
    XErrorHandlers handlers;
    handlers.host.nestFailingRequests(depth, [&](void* display) { gone.front()->queryTreeOn(display); });
    handlers.openInstance();
    handlers.other = std::make_unique<CountingXErrorHandler>(CountingXErrorHandler::Passes::onToReplaced);
    handlers.instance.reset();
    handlers.openInstance();
    const int taken = OwnXErrorHandler::errorsTaken();

    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread)
        threads.emplace_back(
            [&start, window = gone[static_cast<size_t>(thread)].get()]
            {
                start.arrive_and_wait();
                for (int error = 0; error < errorsPerThread; ++error)
                    window->queryTreeOn(window->connection());
            });
    for (auto& thread : threads)
        thread.join();

    for (const auto& window : gone)
    {
        EXPECT_EQ(handlers.host.errorsOn(window->connection()), errorsPerThread * depth);
        EXPECT_EQ(handlers.other->errorsOn(window->connection()), errorsPerThread * 4);
    }
    EXPECT_EQ(OwnXErrorHandler::errorsTaken(), taken);
    EXPECT_FALSE(handlers.host.stoppedARound());
    EXPECT_FALSE(handlers.other->stoppedARound());
}

namespace
{
// Far beyond what any wait below needs on a loaded machine: reached only when what it waits for never comes.
constexpr std::chrono::seconds eventBound{30};

// Threads that meet: each that arrives waits until all have, or until the bound.
class Meeting
{
public:
    explicit Meeting(int expected) : expected(expected) {}

    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        met.notify_all();
        if (met.wait_for(lock, eventBound, [this] { return arrived >= expected; }))
            ++sawAll;
    }

    int arrivals() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return arrived;
    }

    // Those that were still waiting when the last came: all of them were there at once.
    int arrivalsThatSawAll() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return sawAll;
    }

private:
    const int expected;
    mutable std::mutex mutex;
    std::condition_variable met;
    int arrived = 0;
    int sawAll = 0;
};
} // namespace

// Each thread inside the plug-in's handler at once, with an error that is not the plug-in's, keeps its own
// way down the handlers however many there are: the host's handler holds every error until all have come.
TEST(HostXErrorHandler, ErrorsOfManyThreadsInsideTheHandlersAtOnceEachReachTheHostsHandlerOnce)
{
    constexpr int threadCount = 40;
    std::vector<std::unique_ptr<GoneWindow>> gone;
    for (int thread = 0; thread < threadCount; ++thread)
        gone.push_back(std::make_unique<GoneWindow>());
    XErrorHandlers handlers;
    Meeting insideTheHost(threadCount);
    handlers.host.callInside([&insideTheHost] { insideTheHost.arriveAndWait(); });
    handlers.openInstance();

    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (const auto& window : gone)
        threads.emplace_back(
            [&start, window = window.get()]
            {
                start.arrive_and_wait();
                window->queryTreeOn(window->connection());
            });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(insideTheHost.arrivals(), threadCount) << "errors that reached the host's handler";
    EXPECT_EQ(insideTheHost.arrivalsThatSawAll(), threadCount) << "errors inside the host's handler at once";
    for (const auto& window : gone)
        EXPECT_EQ(handlers.host.errorsOn(window->connection()), 1);
}

namespace
{
// A thread with a connection of its own (a gone window's) that makes one error each time it is asked.
class ErringThread
{
public:
    ErringThread() : thread([this] { run(); }) {}

    ~ErringThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    ErringThread(const ErringThread&) = delete;
    ErringThread& operator=(const ErringThread&) = delete;

    void* connection() const noexcept { return gone.connection(); }

    int errorsAsked() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }

    // Asks for one more error and waits until its request has come back, up to the bound: whether it came
    // back.
    bool makeAnErrorAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++asked;
        changed.notify_all();
        return changed.wait_for(lock, eventBound, [this, mine] { return returned >= mine; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [this] { return stopping || returned < asked; });
            if (returned == asked)
                return;
            lock.unlock();
            gone.queryTreeOn(gone.connection());
            lock.lock();
            ++returned;
            changed.notify_all();
        }
    }

    GoneWindow gone;
    mutable std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    int returned = 0;
    bool stopping = false;
    std::thread thread;
};

// While it lives, just before and just after each time Xlib swaps the installed handler as the plug-in's goes
// in or puts back the one it replaced, another thread makes an error, and the swapping thread waits there
// until the error has come back. Nothing inside the handlers waits for the swapping thread: an error that
// did would come back only at the bound.
class ErrorsWhileHandlersSwap
{
public:
    ErrorsWhileHandlersSwap()
    {
        OwnXErrorHandler::setSwapHookForTests(
            [this](OwnXErrorHandler::SwapMoment)
            {
                if (erring.makeAnErrorAndWait())
                    cameBackInTheSwap.fetch_add(1);
            });
    }

    ~ErrorsWhileHandlersSwap() { OwnXErrorHandler::setSwapHookForTests({}); }

    ErrorsWhileHandlersSwap(const ErrorsWhileHandlersSwap&) = delete;
    ErrorsWhileHandlersSwap& operator=(const ErrorsWhileHandlersSwap&) = delete;

    void* connection() const noexcept { return erring.connection(); }
    int errorsMade() const { return erring.errorsAsked(); }
    // The errors whose requests came back while the swapping thread still waited for them.
    int errorsThatCameBackInTheSwap() const { return cameBackInTheSwap.load(); }

private:
    ErringThread erring;
    std::atomic<int> cameBackInTheSwap{0};
};
} // namespace

// While an instance installs the plug-in's handler or the last puts back the host's, an error on another
// thread goes to the handler installed at that moment, or to the plug-in's, which passes it on: it reaches
// the host's handler once, and none waits for the swapping thread. Where another handler of the host's went
// in over the plug-in's, the last release leaves it installed without a swap.
TEST(HostXErrorHandler, AnErrorWhileThePlugInsHandlerGoesInOrOutReachesTheHostsHandlerOnce)
{
    struct Case
    {
        const char* name;
        bool hostsHandlerOverThePlugInsAtTheLastRelease;
        int swapMomentsInARound;
    };
    const Case cases[] = {
        {"the plug-in's handler goes in over the host's and out again", false, 4},
        {"another handler of the host's went in over the plug-in's before the last release", true, 2},
    };
    constexpr int rounds = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XErrorHandlers handlers;
        ErrorsWhileHandlersSwap errors;
        int overStayed = 0;
        for (int round = 0; round < rounds; ++round)
        {
            OwnXErrorHandler::acquire();
            if (c.hostsHandlerOverThePlugInsAtTheLastRelease)
            {
                // It passes nothing on, and its end puts back the plug-in's it replaced.
                CountingXErrorHandler over;
                OwnXErrorHandler::release();
                overStayed += over.isInstalled() ? 1 : 0;
            }
            else
                OwnXErrorHandler::release();
        }
        EXPECT_EQ(errors.errorsMade(), c.swapMomentsInARound * rounds);
        EXPECT_EQ(errors.errorsThatCameBackInTheSwap(), errors.errorsMade())
            << "errors that came back while the swapping thread waited";
        EXPECT_EQ(handlers.host.errorsOn(errors.connection()), errors.errorsMade())
            << "errors that reached the host's handler";
        EXPECT_EQ(overStayed, c.hostsHandlerOverThePlugInsAtTheLastRelease ? rounds : 0)
            << "releases that left the handler over the plug-in's installed";
    }
}

// Xlib swaps without a compare, so another handler may go in between the plug-in's look at what is installed
// and its swap: it keeps its place in the chain, and an error reaches it and then the host's handler, once.
TEST(HostXErrorHandler, AHandlerThatGoesInWhileThePlugInsGoesInOrOutKeepsItsPlace)
{
    using Moment = OwnXErrorHandler::SwapMoment;
    struct Case
    {
        const char* name;
        Moment whenTheOtherGoesIn;
        const char* installedAfter;
        XErrorCounts hostsError, jucesError;
    };
    const Case cases[] = {
        // The plug-in's replaced the other, not the host's it saw.
        {"over the host's, as the plug-in's goes in", Moment::beforeInstall, "the plug-in's", {0, 1, 0, 1},
         {1, 0, 0, 0}},
        // The other replaced the plug-in's, which must not put the host's back over it.
        {"over the plug-in's, as the last instance puts the host's back", Moment::beforePutBack, "the other",
         {0, 1, 0, 1}, {1, 1, 0, 0}},
    };
    GoneWindow gone;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XErrorHandlers handlers;
        OwnXErrorHandler::setSwapHookForTests(
            [&handlers, &c](Moment moment)
            {
                if (moment == c.whenTheOtherGoesIn)
                    handlers.other =
                        std::make_unique<CountingXErrorHandler>(CountingXErrorHandler::Passes::onToReplaced);
            });
        handlers.openInstance();
        if (c.whenTheOtherGoesIn == Moment::beforePutBack)
            handlers.instance.reset();
        OwnXErrorHandler::setSwapHookForTests({});
        ASSERT_NE(handlers.other, nullptr);
        EXPECT_EQ(handlers.installed(), c.installedAfter);

        expectCounts(countsOf(handlers, gone.connection(), [&] { gone.queryTreeOn(gone.connection()); }),
                     c.hostsError);
        expectCounts(countsOf(handlers, juceDisplay(), [&] { gone.queryTreeOn(juceDisplay()); }), c.jucesError);
        EXPECT_NONFATAL_FAILURE(XErrorTrap::checkErrorsThePlugInTook(), "took 1 X error");
        handlers.instance.reset();
    }
}

// An error that Xlib handed to the plug-in's handler just before the last instance put the host's back, on a
// thread that reaches the handler only after that: the plug-in's still stands for the host's there, so the
// error reaches the host's handler, once.
TEST(HostXErrorHandler, AnErrorHandedToThePlugInsJustBeforeTheLastInstancePutTheHostsBackReachesIt)
{
    XErrorHandlers handlers;
    GoneWindow gone;
    handlers.openInstance();
    // Xlib has no getter: the installed handler shows only as the one a new one replaces. No error comes
    // meanwhile.
    const auto plugIns = XSetErrorHandler(nullptr);
    XSetErrorHandler(plugIns);
    handlers.instance.reset();
    ASSERT_TRUE(handlers.host.isInstalled());

    auto* display = static_cast<Display*>(gone.connection());
    XErrorEvent late{};
    late.display = display;
    late.resourceid = gone.id();
    late.serial = NextRequest(display);
    late.error_code = BadWindow;
    late.request_code = 15; // X_QueryTree
    expectCounts(countsOf(handlers, display, [&] { plugIns(display, &late); }), {0, 0, 0, 1});
}

// Instances come and go on several threads while other threads make errors all along, and one more in each
// moment of a swap: none is lost, and each reaches the host's handler once.
TEST(HostXErrorHandler, ErrorsOnOtherThreadsWhileInstancesComeAndGoEachReachTheHostsHandlerOnce)
{
    constexpr int instanceThreads = 2;
    constexpr int erringThreads = 3;
    constexpr int rounds = 100;
    XErrorHandlers handlers;
    ErrorsWhileHandlersSwap errorsInSwaps;
    std::vector<std::unique_ptr<GoneWindow>> gone;
    for (int thread = 0; thread < erringThreads; ++thread)
        gone.push_back(std::make_unique<GoneWindow>());

    std::atomic<bool> comingAndGoing{true};
    std::vector<int> made(erringThreads, 0);
    std::vector<std::thread> erring;
    for (int thread = 0; thread < erringThreads; ++thread)
        erring.emplace_back(
            [&comingAndGoing, window = gone[static_cast<size_t>(thread)].get(), &count = made[static_cast<size_t>(thread)]]
            {
                while (comingAndGoing.load())
                {
                    window->queryTreeOn(window->connection());
                    ++count;
                }
            });
    std::vector<std::thread> instances;
    for (int thread = 0; thread < instanceThreads; ++thread)
        instances.emplace_back(
            []
            {
                for (int round = 0; round < rounds; ++round)
                {
                    OwnXErrorHandler::acquire();
                    OwnXErrorHandler::release();
                }
            });
    for (auto& thread : instances)
        thread.join();
    comingAndGoing = false;
    for (auto& thread : erring)
        thread.join();

    EXPECT_GT(errorsInSwaps.errorsMade(), 0) << "no instance installed the plug-in's handler";
    EXPECT_EQ(errorsInSwaps.errorsThatCameBackInTheSwap(), errorsInSwaps.errorsMade());
    EXPECT_EQ(handlers.host.errorsOn(errorsInSwaps.connection()), errorsInSwaps.errorsMade());
    for (int thread = 0; thread < erringThreads; ++thread)
        EXPECT_EQ(handlers.host.errorsOn(gone[static_cast<size_t>(thread)]->connection()),
                  made[static_cast<size_t>(thread)]);
}
