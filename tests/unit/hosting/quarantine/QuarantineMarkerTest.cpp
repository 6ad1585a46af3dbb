#include "hosting/quarantine/QuarantineMarker.h"
#include "hosting/quarantine/QuarantineDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

using namespace velkora;

namespace
{
// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const juce::String& value) : variable(name)
    {
        if (const char* old = std::getenv(name))
            previous = std::string(old);
        ::setenv(name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv(variable, previous->c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    const char* variable;
    std::optional<std::string> previous;
};

juce::File freshTemporaryFolder(const juce::String& prefix)
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile(prefix + juce::Uuid().toString());
}

class QuarantineTest : public testing::Test
{
protected:
    juce::File folder = freshTemporaryFolder("velkora-quarantine-");
    ScopedEnvironment environment{"VELKORA_QUARANTINE_DIRECTORY", folder.getFullPathName()};

    ~QuarantineTest() override { folder.deleteRecursively(); }

    // A marker file as a process that died inside the step leaves it: no lock held by anyone.
    juce::File leaveStaleMarker(const juce::String& nameHash, const juce::String& text)
    {
        folder.createDirectory();
        auto file = folder.getChildFile(nameHash + "-" + juce::Uuid().toString() + ".json");
        file.replaceWithText(text, false, false, "\r\n");
        return file;
    }

    juce::File leaveStaleMarker(const juce::String& identity, const juce::String& stage,
                                const juce::String& writtenIdentity)
    {
        return leaveStaleMarker(quarantineIdentityHash(identity),
                                "{\n  \"identity\": " + juce::JSON::toString(writtenIdentity) +
                                    ",\n  \"stage\": \"" + stage + "\",\n  \"time\": \"x\"\n}");
    }
};

// Runs the holder program.
class Holder
{
public:
    explicit Holder(const juce::StringArray& arguments)
    {
        juce::StringArray command{VELKORA_QUARANTINE_HOLDER};
        command.addArray(arguments);
        started = process.start(command, juce::ChildProcess::wantStdOut);
    }

    // The next line the program prints; empty when it ends first.
    juce::String readLine()
    {
        juce::String line;
        char c = 0;
        while (process.readProcessOutput(&c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // The marker the program wrote: it prints the path once the file is complete and locked. (A search
    // of the folder could meet the file while it is still being written, under another name.)
    juce::File readMarkerFile()
    {
        const auto path = readLine();
        return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    }

    // Waits for the program to end; its exit code, or -1 when it is still running after the limit.
    int waitForExit(int timeoutMs = 20000)
    {
        if (!process.waitForProcessToFinish(timeoutMs))
            return -1;
        return static_cast<int>(process.getExitCode());
    }

    bool started = false;
    juce::ChildProcess process;
};

// What another process finds for identity: true when it sees an interrupted marker.
bool anotherProcessSeesAnInterruption(const juce::File& folder, const juce::String& identity)
{
    Holder check({folder.getFullPathName(), "check", identity});
    EXPECT_TRUE(check.started);
    const auto code = check.waitForExit();
    EXPECT_TRUE(code == 0 || code == 1) << code;
    return code == 1;
}
} // namespace

TEST_F(QuarantineTest, MarkerFileNamesCarryTheIdentityHashAndAUuid)
{
    struct Case
    {
        const char* identity;
        const char* hashPrefix;
    };
    for (const auto& c : {Case{"abc", "f4046-"}, Case{"", "0-"}})
    {
        const auto marker = writeQuarantineMarker(c.identity, "scan");
        ASSERT_FALSE(marker.isEmpty()) << c.identity;
        const auto name = marker.file.getFileName();
        EXPECT_TRUE(name.startsWith(c.hashPrefix)) << name;
        EXPECT_EQ(name.length(), juce::String(c.hashPrefix).length() + 32 + 5) << name;
        EXPECT_TRUE(isQuarantineMarkerFileName(name)) << name;
        EXPECT_EQ(marker.file.getParentDirectory(), folder);
        marker.release();
    }
    EXPECT_EQ(quarantineIdentityHash("abc"), "f4046");
    // A hash with its top bit set is written unsigned.
    EXPECT_EQ(quarantineIdentityHash("/a/long/enough/path/to/wrap/around.vst3").length(), 16);
}

TEST_F(QuarantineTest, MarkerTextIsFiveCrLfLinesOfJson)
{
    const auto marker = writeQuarantineMarker("/plugins/Fixture \"Synth\".vst3", "instantiate");
    ASSERT_FALSE(marker.isEmpty());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(marker.file.loadFileAsData(bytes));
    const auto text = bytes.toString();
    ASSERT_GT(bytes.getSize(), 3u);
    EXPECT_NE(static_cast<unsigned char>(bytes[0]), 0xef) << "no byte-order mark";

    const auto lines = juce::StringArray::fromTokens(text, "\n", "");
    ASSERT_EQ(lines.size(), 5) << text;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].endsWith("\r")) << i;
    EXPECT_EQ(lines[0], "{\r");
    EXPECT_EQ(lines[1], "  \"identity\": \"/plugins/Fixture \\\"Synth\\\".vst3\",\r");
    EXPECT_EQ(lines[2], "  \"stage\": \"instantiate\",\r");
    EXPECT_TRUE(lines[3].startsWith("  \"time\": \"") && lines[3].endsWith("\"\r")) << lines[3];
    EXPECT_EQ(lines[4], "}");
    EXPECT_EQ(text.indexOf("\\\\"), -1) << "Linux paths carry no backslashes to double";
    marker.release();
}

TEST_F(QuarantineTest, LiveMarkersAreHeldUntilReleased)
{
    const auto first = writeQuarantineMarker("abc", "restore");
    const auto second = writeQuarantineMarker("abc", "restore");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first.file, second.file);

    // Held by this process: neither stale nor an interruption, and removal leaves them.
    EXPECT_FALSE(isQuarantineMarkerStale(first.file));
    EXPECT_FALSE(hasInterruptedQuarantineMarker("abc"));
    removeQuarantineMarkers("abc");
    EXPECT_TRUE(first.file.existsAsFile());
    EXPECT_TRUE(second.file.existsAsFile());

    // This process opening and closing a marker it holds (a read, a query) leaves it held for others.
    EXPECT_TRUE(second.file.loadFileAsString().contains("restore"));
    first.release();
    EXPECT_FALSE(first.file.exists());
    EXPECT_FALSE(isQuarantineMarkerStale(second.file));
    EXPECT_FALSE(anotherProcessSeesAnInterruption(folder, "abc"));
    first.release(); // twice is harmless
    QuarantineMarker{}.release();
    second.release();
    EXPECT_FALSE(second.file.exists());
    EXPECT_FALSE(hasInterruptedQuarantineMarker("abc"));
}

TEST_F(QuarantineTest, StaleMarkersAreFoundByIdentityAndStage)
{
    const auto restore = leaveStaleMarker("/p/a.vst3", "restore", "/p/a.vst3");
    EXPECT_TRUE(isQuarantineMarkerStale(restore));
    EXPECT_TRUE(hasInterruptedQuarantineMarker("/p/a.vst3"));
    EXPECT_FALSE(hasInterruptedRetryMarker("/p/a.vst3"));
    EXPECT_FALSE(hasInterruptedQuarantineMarker("/p/b.vst3"));

    leaveStaleMarker("/p/a.vst3", "retry", "/p/a.vst3");
    EXPECT_TRUE(hasInterruptedRetryMarker("/p/a.vst3"));

    removeQuarantineMarkers("/p/a.vst3");
    EXPECT_FALSE(hasInterruptedQuarantineMarker("/p/a.vst3"));
    EXPECT_TRUE(folder.findChildFiles(juce::File::findFiles, false, "*").isEmpty());
}

TEST_F(QuarantineTest, OnlyTheStoredIdentityDecidesAndUnreadableMarkersCountButNeverAsRetry)
{
    // Same hash prefix, other identity inside: a collision, neither counted nor removed.
    const auto collision = leaveStaleMarker("abc", "retry", "someone else");
    EXPECT_FALSE(isQuarantineMarkerForIdentity(collision, "abc"));
    EXPECT_FALSE(hasInterruptedQuarantineMarker("abc"));
    EXPECT_FALSE(hasInterruptedRetryMarker("abc"));
    removeQuarantineMarkers("abc");
    EXPECT_TRUE(collision.existsAsFile());

    // An empty file named like one of the identity's markers: the host died before writing it.
    const auto empty = leaveStaleMarker(quarantineIdentityHash("abc"), "");
    EXPECT_TRUE(hasInterruptedQuarantineMarker("abc"));
    EXPECT_FALSE(hasInterruptedRetryMarker("abc"));
    removeQuarantineMarkers("abc");
    EXPECT_FALSE(empty.exists());
    EXPECT_TRUE(collision.existsAsFile());

    // The hash "ab.." of another identity is not matched by a shorter prefix.
    EXPECT_FALSE(hasInterruptedQuarantineMarker("ab"));

    // A pipe named like a marker is neither waited on, read nor deleted.
    const auto pipe = folder.getChildFile(quarantineIdentityHash("abc") + "-" + juce::Uuid().toString() + ".json");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_FALSE(hasInterruptedQuarantineMarker("abc"));
    EXPECT_FALSE(hasInterruptedRetryMarker("abc"));
    removeQuarantineMarkers("abc");
    EXPECT_TRUE(pipe.exists());
}

TEST_F(QuarantineTest, FolderComesFromAnAbsoluteVariableOrTheUserFolder)
{
    EXPECT_EQ(getQuarantineDirectory(), folder);

    const auto home = freshTemporaryFolder("velkora-home-");
    const ScopedEnvironment homeVariable("HOME", home.getFullPathName());
    const auto expected = home.getChildFile(".config/Velkora Derevovad/quarantine");
    for (const auto* value : {"", "relative/folder", "./here"})
    {
        const ScopedEnvironment variable("VELKORA_QUARANTINE_DIRECTORY", value);
        EXPECT_EQ(getQuarantineDirectory(), expected) << value;
    }
    home.deleteRecursively();
}

TEST_F(QuarantineTest, AFolderThatCannotBeMadeGivesAnEmptyMarker)
{
    folder.createDirectory();
    const auto regularFile = folder.getChildFile("not-a-folder");
    ASSERT_TRUE(regularFile.replaceWithText("x"));
    const ScopedEnvironment variable("VELKORA_QUARANTINE_DIRECTORY",
                                     regularFile.getChildFile("quarantine").getFullPathName());

    const auto marker = writeQuarantineMarker("abc", "scan");
    EXPECT_TRUE(marker.isEmpty());
    marker.release();
    EXPECT_TRUE(regularFile.existsAsFile());
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, true, "*.json").size(), 0);
}

TEST_F(QuarantineTest, AMarkerHeldByAnotherProcessIsLiveAndOneLeftByAKilledProcessIsStale)
{
    const auto releaseFile = folder.getSiblingFile(folder.getFileName() + "-release");
    Holder holder({folder.getFullPathName(), "hold", "/p/held.vst3", "retry", releaseFile.getFullPathName()});
    ASSERT_TRUE(holder.started);
    const auto held = holder.readMarkerFile();
    ASSERT_TRUE(held.existsAsFile()) << held.getFullPathName();
    EXPECT_FALSE(isQuarantineMarkerStale(held));
    EXPECT_FALSE(hasInterruptedQuarantineMarker("/p/held.vst3"));
    EXPECT_FALSE(hasInterruptedRetryMarker("/p/held.vst3"));
    removeQuarantineMarkers("/p/held.vst3");
    EXPECT_TRUE(held.existsAsFile());
    ASSERT_TRUE(releaseFile.create());
    EXPECT_EQ(holder.waitForExit(), 0);
    EXPECT_FALSE(held.exists());
    releaseFile.deleteFile();

    for (const auto* stage : {"restore", "retry"})
    {
        const auto identity = juce::String("/p/killed-") + stage + ".vst3";
        Holder killed({folder.getFullPathName(), "kill", identity, stage});
        ASSERT_TRUE(killed.started);
        killed.waitForExit();
        EXPECT_TRUE(hasInterruptedQuarantineMarker(identity)) << stage;
        EXPECT_EQ(hasInterruptedRetryMarker(identity), juce::String(stage) == "retry") << stage;
    }
}

TEST_F(QuarantineTest, TheFirstWriteOfAProcessPrunesOnlyOldStaleMarkers)
{
    const auto now = juce::Time::getCurrentTime();
    const auto age = [&now](const juce::File& file, int days)
    {
        EXPECT_TRUE(file.setLastModificationTime(now - juce::RelativeTime::days(days)));
        return file;
    };

    const auto old = age(leaveStaleMarker("/p/old.vst3", "scan", "/p/old.vst3"), 31);
    const auto recent = age(leaveStaleMarker("/p/recent.vst3", "scan", "/p/recent.vst3"), 29);
    // What a host that died between making a marker and naming it leaves.
    const auto halfWritten = [&](int days)
    {
        const auto file = folder.getChildFile(quarantineIdentityHash("/p/half.vst3") + "-" + juce::Uuid().toString() +
                                              ".json.writing");
        EXPECT_TRUE(file.replaceWithText("{"));
        return age(file, days);
    };
    const auto oldHalf = halfWritten(31);
    const auto recentHalf = halfWritten(29);
    // Files that are not markers, whatever their age.
    const auto notes = folder.getChildFile("notes.json");
    const auto oddName = folder.getChildFile("abc-x.json");
    const auto shortUuid = folder.getChildFile("f4046-" + juce::String::repeatedString("a", 31) + ".json");
    for (const auto& file : {notes, oddName, shortUuid})
    {
        ASSERT_TRUE(file.replaceWithText("not json"));
        age(file, 40);
    }

    // A marker another process holds stays at any age.
    const auto releaseFile = folder.getSiblingFile(folder.getFileName() + "-release");
    Holder holder({folder.getFullPathName(), "hold", "/p/live.vst3", "scan", releaseFile.getFullPathName()});
    ASSERT_TRUE(holder.started);
    const auto live = holder.readMarkerFile();
    ASSERT_TRUE(live.existsAsFile());
    age(live, 45);

    // A fresh process: its first write prunes.
    Holder writer({folder.getFullPathName(), "write", "/p/new.vst3", "scan"});
    ASSERT_TRUE(writer.started);
    EXPECT_EQ(writer.waitForExit(), 0);

    EXPECT_FALSE(old.exists());
    EXPECT_FALSE(oldHalf.exists());
    for (const auto& file : {recent, recentHalf, notes, oddName, shortUuid, live})
        EXPECT_TRUE(file.existsAsFile()) << file.getFileName();

    ASSERT_TRUE(releaseFile.create());
    EXPECT_EQ(holder.waitForExit(), 0);
    releaseFile.deleteFile();
}

// A step that ends in another process, however its release falls between this process's listing of the
// folder and its look at the file, is never taken for a crash; and a marker is never met half-written.
TEST_F(QuarantineTest, StepsEndingInAnotherProcessNeverReadAsInterrupted)
{
    const auto identity = "/p/busy-" + juce::Uuid().toString() + ".vst3";
    Holder churn({folder.getFullPathName(), "churn", identity, "restore", "1500"});
    ASSERT_TRUE(churn.started);
    ASSERT_NE(churn.readMarkerFile(), juce::File()) << "the first marker was written";

    int looks = 0, markersSeen = 0, interrupted = 0;
    while (churn.process.isRunning())
    {
        ++looks;
        if (!findQuarantineMarkerFiles(identity).isEmpty())
            ++markersSeen;
        if (hasInterruptedQuarantineMarker(identity) || hasInterruptedRetryMarker(identity))
            ++interrupted;
    }
    EXPECT_EQ(interrupted, 0) << "of " << looks << " looks";
    EXPECT_GT(markersSeen, 0) << "the looks met live markers";
    // Printed only when every write succeeded (the loop above has already reaped the exit code).
    EXPECT_GT(churn.readLine().getIntValue(), 1);
    EXPECT_TRUE(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

// The lock lives on the marker file itself: however often children load, nothing is left anywhere,
// least of all in the shared temporary folders that the framework's named locks fill for good.
TEST_F(QuarantineTest, MarkersLeaveNoFileBehindInTheirFolderOrElsewhere)
{
    const auto identity = "/p/bounded-" + juce::Uuid().toString() + ".vst3";
    juce::StringArray names;
    for (const auto* stage : {"scan", "instantiate", "restore", "retry"})
        for (int round = 0; round < 5; ++round)
        {
            const auto marker = writeQuarantineMarker(identity, stage);
            ASSERT_FALSE(marker.isEmpty());
            names.add(marker.file.getFileNameWithoutExtension());
            if (round == 0)
                EXPECT_FALSE(anotherProcessSeesAnInterruption(folder, identity)) << stage;
            marker.release();
        }
    names.add(quarantineIdentityHash(identity));

    EXPECT_TRUE(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*").isEmpty());
    for (const auto& shared : {juce::File("/var/tmp"), juce::File("/tmp")})
        for (const auto& entry : shared.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            for (const auto& name : names)
                EXPECT_FALSE(entry.getFileName().contains(name)) << entry.getFullPathName();
}
