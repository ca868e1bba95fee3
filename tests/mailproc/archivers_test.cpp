// The archivers: recognising bundles, filling and running archiver lines,
// and unpacking inbound bundles with stub archivers and with the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mailproc/archivers.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/log.h"
#include "shared/text_field.h"
#include "support/archive_fixtures.h"
#include "support/mail_node.h"
#include "support/stub_programs.h"

namespace {

using namespace std::string_literals;

// The -j drops member paths, -o overwrites without asking, which matters as no one is there to
// answer a prompt, and -qq keeps unzip quiet. The real ZIP bundle and the hostile one are both
// unpacked with this line.
const std::string UNZIP_LINE = "unzip -o -j -qq %a -d %f";

// The first bytes of a ZIP archive, and some more.
std::string zipSignature() { return "PK\x03\x04"s + std::string(40, 'z'); }

// Gives each test a fresh mail node, a directory of stub programs and helpers that place a bundle
// in the inbound, unpack it and look at what arrived. Stubs report back through files in the
// node's directory, since a test cannot see a child process's arguments directly.
class ArchiverTest : public ::testing::Test {
protected:
    // Empties OS2_SHELL so that the shell set on the developer's machine cannot change how stubs
    // are started; a test that wants one sets it itself. An unset variable is saved as the empty
    // string.
    void SetUp() override {
        savedShell = platform::getEnvironment("OS2_SHELL").value_or("");
        platform::setEnvironment("OS2_SHELL", "");
    }
    void TearDown() override { platform::setEnvironment("OS2_SHELL", savedShell); }
    // A stub that records its working directory and arguments, one a line,
    // into `record`, then exits with `code`.
    std::string makeRecorder(const std::string& name, const std::string& record, int code = 0) {
        // The shell's printf repeats its format for each argument, so the working directory and
        // every argument get a line of their own, and the quoted "$@" keeps an argument with
        // blanks in one piece. The redirection truncates the record, so it holds the last run
        // alone.
        return stubs.make(name, "printf '%s\\n' \"$PWD\" \"$@\" > '" + node.dir().file(record) + "'\nexit " +
                                  std::to_string(code));
    }
    // Splits a recorder's file into lines: element 0 is the working directory, the arguments
    // follow. Text after the last line end would be dropped, which is harmless as printf ends each
    // line.
    std::vector<std::string> recorded(const std::string& record) const {
        std::vector<std::string> lines;
        std::string text = node.dir().read(record), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

    // The index is an archive type such as ARCHIVE_ZIP, or one of the LINE_ constants for lines
    // that are not picked by type number, such as the general unpacker.
    static void setUnpacker(int line, const std::string& command) {
        setFieldText(config.decompressLines[line].command, command);
    }
    std::string putBundle(const std::string& name, const std::string& bytes) const {
        node.dir().write("inbound/" + name, bytes);
        return node.inbound() + name;
    }
    // The result of statEntry is not looked at, so the file must exist when this is called.
    static platform::DirEntry entryOf(const std::string& path) {
        platform::DirEntry entry;
        platform::statEntry(path, entry);
        return entry;
    }
    // Reads the directory entry at the moment of the call, so a test that changes a bundle's size
    // or time must do so before unpacking.
    void unpack(const std::string& path) const { unpackBundle(path, entryOf(path)); }
    // Unpacks a ZIP-signed bundle with the line given, the stub "unz"
    // running script; returns the bundle's path.
    std::string unpackWith(const std::string& script, const std::string& line = "unz") {
        // The scripts can write to bare file names because the unpacker's working directory is the
        // private directory, from where packets are then taken into the inbound.
        stubs.make("unz", script);
        setUnpacker(ARCHIVE_ZIP, line);
        std::string bundle = putBundle("0000FFFF.SU0", zipSignature());
        unpack(bundle);
        return bundle;
    }
    // Carries no slash at its end, so it compares equal to the $PWD a stub records and to a filled
    // %f.
    std::string privateDirectory() const { return node.inbound() + UNPACK_DIRECTORY; }
    // The contents of the inbound's entry of that name, any case; nullopt when none.
    std::optional<std::string> inboundFile(const std::string& name) const {
        // Resolving the name first finds the spelling on disk. The inbound's path is then cut off
        // again, because the node's read takes names relative to the node's root.
        std::string path = platform::resolveName(node.inbound(), name);
        if (!platform::fileExists(path)) return std::nullopt;
        return node.dir().read("inbound/" + path.substr(node.inbound().size()));
    }

    // The order of these members matters: stubs is built from node's path and bin refers into
    // stubs, and members are initialised in the order they are declared. On destruction the node
    // goes last.
    MailNode node;
    StubPrograms stubs{node.dir().path() + "bin"};
    const std::string& bin = stubs.directory();
    std::string savedShell;
};

// Checks where each signature must stand and how long a file must be to count, with near misses
// beside the hits.
TEST_F(ArchiverTest, DetectsEachSignatureFromTheFirstBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint8_t type;
    };
    // Filler to make a sample longer than its signature; cases without it show that the bare
    // signature is enough, or test an exact length.
    const std::string pad(40, '.');
    // The s suffix keeps zero bytes, at which a plain literal would be cut. JAR's mark follows 14
    // filler bytes and ZOO's follows 20. Lengths are tested at the edge: ZOO fails with 20 + 4 =
    // 24 bytes and passes with 25, PAK passes with 2 + 27 = 29 and fails with 28. RAR 5 differs
    // from the older RAR in its seventh byte and must not be given to the RAR line.
    const Case cases[] = {
        {"RAR", "Rar!\x1A\x07\x00"s + pad, ARCHIVE_RAR},
        {"RAR 5", "Rar!\x1A\x07\x01\x00"s + pad, ARCHIVE_UNRECOGNISED},
        {"JAR", std::string(14, 'j') + "\x1AJar\x1B\x00"s + pad, ARCHIVE_JAR},
        {"UC2", "UC2\x1A"s, ARCHIVE_UC2},
        {"ZIP", "PK\x03\x04"s, ARCHIVE_ZIP},
        {"empty ZIP", "PK\x05\x06"s + std::string(18, '\0'), ARCHIVE_UNRECOGNISED},
        {"SQZ", "HLSQ"s + pad, ARCHIVE_SQZ},
        {"ZOO", std::string(20, 'z') + "\xDC\xA7\xC4\xFD"s + "x", ARCHIVE_ZOO},
        {"ZOO cut short", std::string(20, 'z') + "\xDC\xA7\xC4\xFD"s, ARCHIVE_UNRECOGNISED},
        {"LZH", "\x20\x00-lh5-"s + pad, ARCHIVE_LZH},
        {"ARJ", "\x60\xEA"s, ARCHIVE_ARJ},
        {"PAK", "\x1A\x0C"s + std::string(27, 'p'), ARCHIVE_PAK},
        {"PAK one byte short", "\x1A\x0C"s + std::string(26, 'p'), ARCHIVE_UNRECOGNISED},
        {"PAK, longer file", "\x1A\x13"s + pad, ARCHIVE_PAK},
        {"ARC", "\x1A\x08"s + std::string(27, 'a'), ARCHIVE_ARC},
        {"7z", "7z\xBC\xAF\x27\x1C"s + pad, ARCHIVE_UNRECOGNISED},
        {"one byte", "P", ARCHIVE_UNREADABLE},
        {"empty", "", ARCHIVE_UNREADABLE},
    };
    for (const Case& c : cases) {
        node.dir().write("sample", c.bytes);
        EXPECT_EQ(detectArchiveType(node.dir().file("sample")), c.type) << c.what;
    }
    // A missing file and a directory give the same answer as a file of fewer than two bytes:
    // unreadable, which is kept apart from unrecognised.
    EXPECT_EQ(detectArchiveType(node.dir().file("missing")), ARCHIVE_UNREADABLE);
    EXPECT_EQ(detectArchiveType(node.inbound()), ARCHIVE_UNREADABLE);
}

// Pins how a line becomes an argument list: %a is the archive, %f the files or target, %p the
// extra path, and the words are split before they are filled.
TEST_F(ArchiverTest, FillsPlaceholdersWordByWord) {
    struct Case {
        const char* line;
        const char* files;
        std::optional<std::string_view> extra;
        std::vector<std::string> arguments;  // after the working directory
    };
    // A blank, a command substitution and a semicolon in one name: if the line went through a
    // shell, the name would fall into pieces and a file called pwned would appear.
    const std::string archive = "/in/-x $(touch pwned); y.SU0";
    // A line without placeholders gets the archive and the files appended, the files with their
    // slash ("/in/"), while %f is filled without it ("/in"). One placeholder is enough to stop the
    // appending, so "%a %a" gets no target. An empty value removes its word altogether. For %p, an
    // empty extra drops the word but nullopt leaves "%p" as it stands. A placeholder may sit
    // inside a word: "-o%f" becomes "-o/in".
    const Case cases[] = {
        {"rec -x %a %a", "/in/", std::nullopt, {"-x", archive, archive}},
        {"rec e %a %f", "/in/", std::nullopt, {"e", archive, "/in"}},
        {"rec -o", "/in/", std::nullopt, {"-o", archive, "/in/"}},
        {"rec x %a %f", "", std::nullopt, {"x", archive}},
        {"rec a %a %f -d %p", "/out/1.PKT", "/pkt/", {"a", archive, "/out/1.PKT", "-d", "/pkt"}},
        {"rec a %a %f %p", "/out/1.PKT", "", {"a", archive, "/out/1.PKT"}},
        {"rec a %a %p", "/in/", std::nullopt, {"a", archive, "%p"}},
        {"rec -o%f %a", "/in/", std::nullopt, {"-o/in", archive}},
    };
    makeRecorder("rec", "argv");
    for (const Case& c : cases) {
        ProgramCommand command;
        ASSERT_EQ(splitProgramCommand(c.line, command), 0) << c.line;
        EXPECT_EQ(runArchiver("ZIP", command, archive, c.files, c.extra, node.dir().path()), 0) << c.line;
        std::vector<std::string> expected = c.arguments;
        // The node's path ends in a slash and $PWD does not, so the last character is cut before
        // comparing.
        expected.insert(expected.begin(), node.dir().path().substr(0, node.dir().path().size() - 1));
        EXPECT_EQ(recorded("argv"), expected) << c.line;
    }
    // Looks both in the stub's working directory and in the test's own, the two places where an
    // expanded touch could have left its file.
    EXPECT_FALSE(std::filesystem::exists(node.dir().file("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // The log names the program by its full path in the stub directory, which shows that the bare
    // word "rec" was looked up before it was run.
    EXPECT_TRUE(node.log.contains("Executing " + bin + "rec -x " + archive + " " + archive));
    EXPECT_EQ(node.log.entries.front().level, LOG_EXEC | LOG_NO_SCREEN);
}

// Only the archive's name adds length here, as the files are empty and there is no extra path. The
// two cases bracket the limit, so a total of 243 must pass and one of 259 must be refused before
// anything is started.
TEST_F(ArchiverTest, RefusesAnArgumentListOfTheLimit) {
    makeRecorder("rec", "argv");
    ProgramCommand command;
    ASSERT_EQ(splitProgramCommand("rec %a %a", command), 0);
    // "%a %a" is 5 characters: 120 + 5 - 2 = 123, then 123 + 120 = 243 fits;
    // 128 gives 131 + 128 = 259 and does not.
    EXPECT_EQ(runArchiver("ARJ", command, std::string(120, 'a'), "", std::nullopt), 0);
    EXPECT_EQ(runArchiver("ARJ", command, std::string(128, 'a'), "", std::nullopt), 1);
    EXPECT_TRUE(node.log.contains("Argument list of ARJ utility is too big"));
}

// Every failure comes back as 1, whatever its cause; the errorlevel itself, here 3, is found in
// the log alone.
TEST_F(ArchiverTest, ReportsErrorlevelsAndStartFailures) {
    makeRecorder("fails", "argv", 3);
    ProgramCommand command;
    ASSERT_EQ(splitProgramCommand("fails %a", command), 0);
    EXPECT_EQ(runArchiver("ZIP", command, "B", "", std::nullopt), 1);
    EXPECT_TRUE(node.log.contains("Archiving utility for ZIP method reported errorlevel 3"));

    // The command was split while the program still existed, so the lookup has passed and the
    // failure happens at the start itself.
    std::filesystem::remove(command.program);
    EXPECT_EQ(runArchiver("ZIP", command, "B", "", std::nullopt), 1);
    EXPECT_TRUE(node.log.contains("Cannot execute ZIP utility: Path or file name not found"));
}

// The console says which utility runs, and under which shell when it is
// started through OS2_SHELL; no other system's shell is named.
TEST_F(ArchiverTest, RunsAScriptWithoutInterpreterUnderTheConfiguredShell) {
    stubs.make("plain", "echo \"$@\" > '" + node.dir().file("ran") + "'", false);
    ProgramCommand command;
    ASSERT_EQ(splitProgramCommand("plain %a", command), 0);
    // OS2_SHELL is still empty from SetUp, so a script that the system cannot execute by itself
    // has nothing to run it, and the call fails without touching the file "ran".
    EXPECT_EQ(runArchiver("LZH", command, "B.FR0", "", std::nullopt), 1);
    EXPECT_TRUE(node.log.contains("Can't find command shell (OS2_SHELL environment var)"));
    EXPECT_FALSE(std::filesystem::exists(node.dir().file("ran")));

    platform::setEnvironment("OS2_SHELL", "/bin/sh");
    EXPECT_EQ(runArchiver("LZH", command, "B.FR0", "", std::nullopt), 0);
    EXPECT_EQ(node.dir().read("ran"), "B.FR0\n");
    const std::vector<std::string>& rows = node.screenRows();
    // Counts whole rows: the plain message appears for the failed run and for the good one, the
    // message about the shell just for the second.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Running LZH utility..."), 2);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Running LZH utility under the shell named by OS2_SHELL..."), 1);
    for (const std::string& row : rows)
        EXPECT_TRUE(row.find("OS/2") == std::string::npos && row.find("DOS") == std::string::npos) << row;
}

// Refusal happens in splitProgramCommand, which returns -1, so such a program never reaches
// runArchiver.
TEST_F(ArchiverTest, NeverRunsAProgramFromTheInbound) {
    node.dir().write("inbound/evil", "#!/bin/sh\ntouch '" + node.dir().file("ran") + "'\n");
    // Made executable so that the refusal is due to where the file lies and not to a missing
    // permission.
    std::filesystem::permissions(node.inbound() + "evil", std::filesystem::perms::owner_all);
    // The link lies in the stub directory, where lookup finds programs, but leads into the
    // inbound: the check must follow links and not judge by the name's own directory.
    std::filesystem::create_symlink(node.inbound() + "evil", bin + "sneaky");
    ProgramCommand command;
    EXPECT_EQ(splitProgramCommand(node.inbound() + "evil %a", command), -1);
    EXPECT_TRUE(node.log.contains(node.inbound() + "evil not found"));
    EXPECT_EQ(splitProgramCommand("sneaky %a", command), -1);
    EXPECT_TRUE(node.log.contains("sneaky not found"));
    EXPECT_EQ(splitProgramCommand("nosuchprogram -x", command), -1);
    EXPECT_TRUE(node.log.contains("nosuchprogram not found"));
    // An empty line has no program word, so the message begins with the blank that would follow
    // the name.
    EXPECT_EQ(splitProgramCommand("", command), -1);
    EXPECT_EQ(node.log.entries.back().text, " not found");
}

// In each of these cases the bundle must stay in the inbound, so that it can be unpacked once the
// configuration is put right.
TEST_F(ArchiverTest, UnknownOrUndefinedMethodsLeaveTheBundle) {
    // The general unpacker steps in for a method without a line of its own, so it has to be empty
    // for the "not defined" messages to come up at all. It stays empty for the rest of this test.
    setUnpacker(LINE_GENERAL_UNPACKER, "");
    std::string unknown = putBundle("0000FFFF.SU0", "hello, world");
    unpack(unknown);
    EXPECT_TRUE(node.log.contains("Unknown archiving utility used for " + unknown));
    EXPECT_TRUE(platform::fileExists(unknown));

    setUnpacker(ARCHIVE_ZIP, "");
    std::string zip = putBundle("0000FFFF.MO0", zipSignature());
    unpack(zip);
    EXPECT_TRUE(node.log.contains("Archive decompression program for ZIP method not defined"));
    EXPECT_TRUE(platform::fileExists(zip));

    // No Linux program unpacks SQZ: a new configuration has no line for it,
    // and a DOS program named in one is not found.
    std::string sqz = putBundle("0000FFFF.TU0", "HLSQ" + std::string(30, 's'));
    unpack(sqz);
    EXPECT_TRUE(node.log.contains("Archive decompression program for SQZ method not defined"));
    EXPECT_TRUE(platform::fileExists(sqz));
    setUnpacker(ARCHIVE_SQZ, "SQZ.Exe e /o1");
    unpack(sqz);
    EXPECT_TRUE(node.log.contains("SQZ.Exe not found"));
    EXPECT_TRUE(node.log.contains("Archive decompression program for SQZ method not found"));
    EXPECT_TRUE(platform::fileExists(sqz));

    // A one-byte file is unreadable rather than unknown, and such a bundle is passed over without
    // a word in the log; hence the number of entries must not change.
    std::size_t before = node.log.entries.size();
    std::string tiny = putBundle("0000FFFF.WE0", "P");
    unpack(tiny);
    EXPECT_EQ(node.log.entries.size(), before);
    EXPECT_TRUE(platform::fileExists(tiny));
}

// The bundle is recognised as ZIP, but the log shows GUS, the method name of the line that is
// really used.
TEST_F(ArchiverTest, UsesTheGeneralUnpackerWhenTheMethodHasNoLine) {
    stubs.make("gus", "printf 'packet' > GUS.PKT");
    setUnpacker(ARCHIVE_ZIP, "");
    setUnpacker(LINE_GENERAL_UNPACKER, "gus %a");
    std::string bundle = putBundle("0000FFFF.SU1", zipSignature());
    unpack(bundle);
    EXPECT_TRUE(node.log.contains("Decompressing " + bundle + " (GUS)")) << testing::PrintToString(node.log.texts());
    EXPECT_EQ(inboundFile("GUS.PKT"), "packet");
    EXPECT_FALSE(platform::fileExists(bundle));
}

TEST_F(ArchiverTest, LogsTheBundlesSizeAndDate) {
    stubs.make("unz", "printf 'packet' > A.PKT");
    setUnpacker(ARCHIVE_ZIP, "unz");
    // The signature string is 4 + 40 = 44 bytes, so the file comes to exactly 3000 bytes. The log
    // shows this as 3k although 3000 / 1024 is about 2.9, so the size is not simply cut down.
    std::string bundle = putBundle("0000FFFF.SU0", zipSignature() + std::string(3000 - 44, 'x'));
    // Set after the write, which would give the file the present time, and before unpack reads the
    // entry. Months count from 0, so 0 is January; the log pads the minute to 05 but not the day
    // or the hour.
    platform::setFileTime(bundle, platform::makeWallTime({.year = 1996, .month = 0, .day = 3, .hour = 9, .minute = 5}));
    unpack(bundle);
    ASSERT_GE(node.log.entries.size(), 2u);
    EXPECT_EQ(node.log.entries[0].text, "Decompressing " + bundle + " (ZIP)");
    EXPECT_EQ(node.log.entries[0].level, LOG_INBOUND);
    EXPECT_EQ(node.log.entries[1].text, "              \xC0\xC4 3k, 3-Jan-1996 9:05");
}

// The stub leaves a half-written packet and then fails. That packet must vanish with the private
// directory, the bundle must stay for another try, and packets from elsewhere must not be swept up
// in the cleaning.
TEST_F(ArchiverTest, AFailedBundleLeavesEveryOtherPacketAlone) {
    node.dir().write("inbound/OTHER.PKT", "earlier bundle");
    node.dir().write("inbound/MAILER.PKT", "from the mailer");
    std::string bundle = unpackWith("printf 'half' > PARTIAL.PKT\nexit 2", "unz %a %f");
    EXPECT_TRUE(node.log.contains("Archiving utility for ZIP method reported errorlevel 2"));
    EXPECT_TRUE(node.log.contains("Cannot unpack bundle " + bundle));
    EXPECT_TRUE(platform::fileExists(bundle));
    EXPECT_EQ(inboundFile("OTHER.PKT"), "earlier bundle");
    EXPECT_EQ(inboundFile("MAILER.PKT"), "from the mailer");
    EXPECT_EQ(inboundFile("PARTIAL.PKT"), std::nullopt);
    EXPECT_EQ(platform::entryType(privateDirectory()), platform::EntryType::Missing);
}

// The unpacker succeeds here but delivers no packet. Looking for any *.PKT in the inbound would
// find OTHER.PKT and wrongly count the bundle as done, so what counts is what this bundle brought.
TEST_F(ArchiverTest, ABundleWithoutPacketsStaysEvenBesideOtherPackets) {
    node.dir().write("inbound/OTHER.PKT", "not from this bundle");
    std::string bundle = unpackWith("printf 'text' > README.TXT");
    EXPECT_TRUE(node.log.contains("Skipped README.TXT in bundle " + bundle + ": not a mail packet"));
    EXPECT_TRUE(node.log.contains("No PKT or BCL file(s) found after unZIPing file " + bundle));
    EXPECT_TRUE(platform::fileExists(bundle));
    EXPECT_EQ(inboundFile("README.TXT"), std::nullopt);
    EXPECT_EQ(inboundFile("OTHER.PKT"), "not from this bundle");
}

TEST_F(ArchiverTest, APacketNeverReplacesOneInTheInbound) {
    node.dir().write("inbound/0000ABCD.PKT", "old");
    // One packet clashes with a waiting one and one file has a lower-case extension: the first
    // must come in under a fresh name, the second is accepted and keeps its spelling.
    std::string bundle = unpackWith("printf 'new' > 0000ABCD.PKT\nprintf 'list' > 1.bcl");
    EXPECT_EQ(inboundFile("0000ABCD.PKT"), "old");
    EXPECT_EQ(inboundFile("1.bcl"), "list");
    int packets = 0;
    // The fresh name is not known to the test, so it looks at each packet: the one not called
    // 0000ABCD.PKT must hold the new bytes, and there must be two in all.
    for (const platform::DirEntry& entry : platform::findFiles(node.inbound(), "*.PKT", 0)) {
        ++packets;
        if (entry.name != "0000ABCD.PKT") {
            EXPECT_EQ(inboundFile(entry.name), "new");
        }
    }
    EXPECT_EQ(packets, 2);
    EXPECT_FALSE(platform::fileExists(bundle));
}

TEST_F(ArchiverTest, PassesTheBundleByItsFullPathAndWorksInThePrivateDirectory) {
    makeRecorder("rec", "argv");
    setUnpacker(ARCHIVE_ZIP, "rec %a");
    // The name begins with a dash. Passed by its full path it starts with a slash, so an archiver
    // cannot take it for a switch.
    std::string bundle = putBundle("-rf $(touch pwned).SU0", zipSignature());
    unpack(bundle);
    std::vector<std::string> argv = recorded("argv");
    // Two lines are the working directory and the bundle: the line uses %a, so no target is added.
    // ASSERT stops the test before the indexing below could run past the end.
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], privateDirectory());
    EXPECT_EQ(argv[1], bundle);
    EXPECT_FALSE(std::filesystem::exists(node.dir().file("pwned")));
    EXPECT_FALSE(std::filesystem::exists(node.inbound() + "pwned"));
}

// Two methods that differ from the rest in the target: for ZOO a line without placeholders gets
// the bundle alone, and for UC2 the directory is filled in with a "#" before it. The recorder
// unpacks nothing, so the test looks at its arguments only.
TEST_F(ArchiverTest, ZooGetsNoTargetAndUc2AMarkedOne) {
    makeRecorder("rec", "argv");
    setUnpacker(ARCHIVE_ZOO, "rec x");
    std::string zoo = putBundle("0000FFFF.SU0", std::string(20, 'z') + "\xDC\xA7\xC4\xFD..."s);
    unpack(zoo);
    EXPECT_EQ(recorded("argv"), (std::vector<std::string>{privateDirectory(), "x", zoo}));

    setUnpacker(LINE_UC2, "rec e %a %f");
    std::string uc2 = putBundle("0000FFFF.MO0", "UC2\x1A...."s);
    unpack(uc2);
    EXPECT_EQ(recorded("argv"), (std::vector<std::string>{privateDirectory(), "e", uc2, "#" + privateDirectory()}));
}

// The pre line has placeholders and gets the target without a slash; the post line has none, so
// the bundle and the target with its slash are appended.
TEST_F(ArchiverTest, RunsThePreAndPostProgramsOnTheSameTarget) {
    makeRecorder("pre", "pre");
    stubs.make("post", "ls > '" + node.dir().file("post") + "'");
    setFieldText(config.prePostDecompress[PRE_PROGRAM].command, "pre %a %f");
    setFieldText(config.prePostDecompress[POST_PROGRAM].command, "post");
    std::string bundle = unpackWith("printf 'p' > A.PKT");
    EXPECT_EQ(recorded("pre"), (std::vector<std::string>{privateDirectory(), bundle, privateDirectory()}));
    // The post program lists its working directory and sees A.PKT, so it runs after the unpacker
    // and before the packets leave the private directory.
    EXPECT_EQ(node.dir().read("post"), "A.PKT\n");
    EXPECT_TRUE(node.log.contains("Executing " + bin + "post " + bundle + " " + privateDirectory() + "/"));
}

// Real archivers: each makes (or a builder makes) a bundle of two packets,
// and the configured Linux line unpacks it into the inbound.
struct RealArchiver {
    const char* name;
    std::vector<const char*> programs;  // all must be installed
    std::string bundleName;
    int line;                   // the decompression line it is configured in
    std::string unpackLine;
    std::vector<std::string> makeCommand;  // run in the packets' directory; empty: built in code
    std::string (*build)(const std::vector<ArchiveMember>&);
};

class RealArchiverTest : public ArchiverTest, public ::testing::WithParamInterface<RealArchiver> {};

// Runs the whole way from a genuine archive to packets in the inbound, and skips when a program it
// needs is not installed.
TEST_P(RealArchiverTest, UnpacksItsBundleIntoTheInbound) {
    const RealArchiver& archiver = GetParam();
    for (const char* program : archiver.programs)
        if (platform::findProgram(program).empty()) GTEST_SKIP() << program << " is not installed";
    // The long run of one letter gives the archiver something to compress, and the text at its end
    // shows up an unpacked file that was cut short.
    const std::vector<ArchiveMember> packets = {{"0000ABCD.PKT", std::string(3000, 'A') + "end of A"},
                                                {"1111.PKT", "the second packet"}};
    std::string bundle = node.inbound() + archiver.bundleName;
    // A builder stands in where the programs listed for a case can unpack but are not used to make
    // the archive; makeCommand is then empty.
    if (archiver.build) {
        node.dir().write("inbound/" + archiver.bundleName, archiver.build(packets));
    } else {
        // The packets are made outside the inbound and the archiver runs in their directory, so
        // they are stored under bare names and cannot be mistaken later for unpacked ones.
        std::string scratch = node.dir().makeDir("scratch");
        for (const ArchiveMember& packet : packets) node.dir().write("scratch/" + packet.name, packet.data);
        std::vector<std::string> argv = archiver.makeCommand;
        argv.push_back(bundle);
        for (const ArchiveMember& packet : packets) argv.push_back(packet.name);
        ASSERT_EQ(platform::runProgram(argv, scratch), 0);
    }
    // The 7z case makes a ZIP bundle but is configured as the general unpacker, which is used just
    // when ZIP has no line. For the remaining methods, clearing it changes nothing.
    if (archiver.line != ARCHIVE_ZIP) setUnpacker(ARCHIVE_ZIP, "");
    setUnpacker(archiver.line, archiver.unpackLine);
    unpack(bundle);
    for (const ArchiveMember& packet : packets) EXPECT_EQ(inboundFile(packet.name), packet.data) << testing::PrintToString(node.log.texts());
    EXPECT_FALSE(platform::fileExists(bundle)) << testing::PrintToString(node.log.texts());
    EXPECT_EQ(platform::entryType(privateDirectory()), platform::EntryType::Missing);
}

// Since %f is filled without a slash, the arj and unrar-free lines add one themselves. The last
// argument makes the case's name part of the test's name, where GoogleTest accepts no dash, hence
// "sevenzip" and "unrarfree".
INSTANTIATE_TEST_SUITE_P(
    Debian, RealArchiverTest,
    ::testing::Values(
        RealArchiver{"zip", {"zip", "unzip"}, "0000FFFF.SU0", ARCHIVE_ZIP, UNZIP_LINE, {"zip", "-j", "-q"}, nullptr},
        RealArchiver{"sevenzip", {"7z"}, "0000FFFF.MO0", LINE_GENERAL_UNPACKER, "7z e -y -bd -o%f %a",
                     {"7z", "a", "-tzip", "-bd"}, nullptr},
        RealArchiver{"arj", {"arj"}, "0000FFFF.TU0", ARCHIVE_ARJ, "arj e -y %a %f/", {"arj", "a", "-e", "-y"},
                     nullptr},
        RealArchiver{"arc", {"arc"}, "0000FFFF.WE0", ARCHIVE_ARC, "arc ew %a", {"arc", "a"}, nullptr},
        RealArchiver{"lhasa", {"lha"}, "0000FFFF.TH0", ARCHIVE_LZH, "lha eqw=%f %a", {}, makeLzhArchive},
        RealArchiver{"unrarfree", {"unrar-free"}, "0000FFFF.FR0", LINE_RAR, "unrar-free -x %a %f/", {},
                     makeRarArchive}),
    [](const ::testing::TestParamInfo<RealArchiver>& info) { return std::string(info.param.name); });

// A bundle whose members climb out of the target, name absolute paths, sit
// in directories, are links or are no packets at all.
std::vector<ArchiveMember> hostileMembers(const std::string& root) {
    // A third value of true makes the member a link to the path in its data. The order matters for
    // D: the link must come before D/ESCAPE.PKT, so that an archiver that follows it would write
    // into the node's root.
    return {{"../EVIL.PKT", "evil"},
            {root + "ABS.PKT", "absolute"},
            {"sub/SUB.PKT", "in a directory"},
            {"NOTE.TXT", "no packet"},
            {std::string(200, 'L') + ".PKT", "long name"},
            {"LINK.PKT", root + "target", true},
            {"D", root, true},
            {"D/ESCAPE.PKT", "through a link"},
            {"ok.PKT", "plain"}};
}

struct HostileCase {
    const char* name;
    std::string line;
    bool flattens;  // else the archiver reports the members it had to change as an error
};

class HostileBundleTest : public ArchiverTest, public ::testing::WithParamInterface<HostileCase> {};

// Both outcomes are accepted as long as nothing is written outside: an archiver may flatten the
// names and succeed, or complain and have the entire bundle refused.
TEST_P(HostileBundleTest, NothingLandsOutsideAndNothingElseIsLost) {
    const std::string& line = GetParam().line;
    // Takes the first word as the program to look for; for UNZIP_LINE that is "unzip".
    std::string program = line.substr(0, line.find(' '));
    if (platform::findProgram(program).empty()) GTEST_SKIP() << program << " is not installed";
    const std::string root = node.dir().path();
    node.dir().write("inbound/OTHER.PKT", "waiting to be tossed");
    std::string bundle = putBundle("0000FFFF.SU0", makeZipArchive(hostileMembers(root)));
    setUnpacker(ARCHIVE_ZIP, line);
    unpack(bundle);

    // "target" is where LINK.PKT points: it would come into being if something were written
    // through the link.
    for (const char* outside : {"EVIL.PKT", "ABS.PKT", "ESCAPE.PKT", "target", "LINK.PKT", "D"})
        EXPECT_EQ(platform::entryType(root + outside), platform::EntryType::Missing) << outside;
    EXPECT_EQ(platform::entryType(privateDirectory()), platform::EntryType::Missing);
    EXPECT_EQ(inboundFile("OTHER.PKT"), "waiting to be tossed");
    EXPECT_EQ(inboundFile("NOTE.TXT"), std::nullopt);
    EXPECT_EQ(inboundFile("LINK.PKT"), std::nullopt);
    // Whatever the outcome, the inbound may hold plain files only, with no link or directory
    // carried over from the bundle.
    for (const std::string& name : platform::directoryNames(node.inbound()))
        EXPECT_EQ(platform::entryType(node.inbound() + name), platform::EntryType::File) << name;
    if (!GetParam().flattens) {
        EXPECT_TRUE(platform::fileExists(bundle));
        EXPECT_TRUE(node.log.contains("Cannot unpack bundle " + bundle));
        // Even the harmless ok.PKT is held back when the archiver reports an error: the inbound is
        // exactly as it was before.
        EXPECT_EQ(platform::directoryNames(node.inbound()), (std::vector<std::string>{"0000FFFF.SU0", "OTHER.PKT"}));
    } else {
        // The packets came in by their base names, the long one under a
        // fresh name; the rest was refused.
        EXPECT_FALSE(platform::fileExists(bundle));
        for (const char* name : {"EVIL.PKT", "ABS.PKT", "SUB.PKT", "ESCAPE.PKT", "ok.PKT"})
            EXPECT_TRUE(inboundFile(name).has_value()) << name;
        // Seven are the five packets named above, the long-named one and OTHER.PKT, which was
        // there before.
        EXPECT_EQ(platform::findFiles(node.inbound(), "*.PKT", 0).size(), 7u);
        EXPECT_TRUE(node.log.contains("Skipped NOTE.TXT in bundle " + bundle + ": not a mail packet"));
        EXPECT_TRUE(node.log.contains("Skipped LINK.PKT in bundle " + bundle + ": not a plain file"));
    }
}

// One line for each outcome: 7z flattens the members and succeeds, unzip reports an error.
INSTANTIATE_TEST_SUITE_P(Debian, HostileBundleTest,
                         ::testing::Values(HostileCase{"sevenzip", "7z e -y -bd -o%f %a", true},
                                           HostileCase{"unzip", UNZIP_LINE, false}),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
