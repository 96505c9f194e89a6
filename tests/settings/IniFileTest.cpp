/*
 * Exercises TIniFile against real files in a fresh temporary folder that the fixture creates for
 * each test. WriteRaw and ReadRaw go straight through QFile, so tests can lay down exact bytes and
 * compare exact bytes after a write. The reading tests cover defaults, letter case, trimming, the
 * length cut and integer parsing. The writing tests check that only the touched line changes,
 * where new keys and sections go, and that the file is replaced by a rename with its permissions
 * kept. They also check that a killed writer leaves a whole file and that a refused write raises
 * EIniWriteError with a fixed text.
 */
#include "settings/IniFile.h"

#include <csignal>
#include <cstdlib>
#include <random>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString PathOf(const QString& name) const { return dir_.filePath(name); }

  // Truncate makes a later call replace the whole file; the tests rely on this to change a file
  // behind an object's back.
  static void WriteRaw(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
  }

  // An unreadable file gives a marker instead of empty bytes, so a comparison against expected
  // content fails with a visible reason.
  static QByteArray ReadRaw(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return QByteArray("<unreadable>");
    return file.readAll();
  }

  QStringList FolderEntries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir dir_;
};

// --- Reading -------------------------------------------------------------------------------------

TEST_F(IniFileTest, MissingFileGivesTheCallersDefaults) {
  TIniFile ini(PathOf("absent.ini"));
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "c:\\videoconverter"), "c:\\videoconverter");
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 1), 1);
  EXPECT_EQ(ini.ReadInteger("settings", "volume", 0), 0);
  EXPECT_TRUE(ini.ReadBool("lstformat", "3", true));
  EXPECT_FALSE(ini.ReadBool("lstformat", "3", false));
  EXPECT_FALSE(QFile::exists(PathOf("absent.ini"))) << "reading must not create the file";
}

TEST_F(IniFileTest, MissingSectionOrKeyGivesTheCallersDefaults) {
  WriteRaw(PathOf("s.ini"), "[settings]\nvolume=20\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadString("formatInfo2603", "volume", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("settings", "mute", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("settings", "mute", 7), 7);
  EXPECT_EQ(ini.ReadInteger("settings", "volume", 7), 20);
}

TEST_F(IniFileTest, DefaultIsReturnedAsGiven) {
  TIniFile ini(PathOf("absent.ini"));
  EXPECT_EQ(ini.ReadString("a", "b", "  padded  "), "  padded  ");
}

// The key is found, so the string read returns its empty value, but empty text is no number, and
// the integer read falls back to its default.
TEST_F(IniFileTest, PresentKeyWithEmptyValueReadsEmptyNotDefault) {
  WriteRaw(PathOf("s.ini"), "[s]\nkey=\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadString("s", "key", "dflt"), "");
  EXPECT_EQ(ini.ReadInteger("s", "key", 5), 5);
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreLetterCase) {
  // Written by hand with a capital P; the conversion reads "priority".
  WriteRaw(PathOf("s.ini"), "[Settings]\nPriority=2\n[formatInfo2603]\nparaZoom=pan\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 2);
  EXPECT_EQ(ini.ReadInteger("SETTINGS", "PRIORITY", 1), 2);
  EXPECT_EQ(ini.ReadString("FORMATINFO2603", "parazoom", "full"), "pan");
}

// Blanks and tabs are trimmed around the header line, inside the brackets, around the key and
// around the value, while the blank inside "my videos" stays. A value of only blanks reads as
// empty, not as the default.
TEST_F(IniFileTest, BlanksAroundNamesAndValuesAreNotPartOfThem) {
  WriteRaw(PathOf("s.ini"),
           "  [ settings ]  \n  OutPutDir \t=   /home/u/my videos \t \nempty =   \n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/home/u/my videos");
  EXPECT_EQ(ini.ReadString("settings", "empty", "dflt"), "");
}

// The line splits at its first equals sign, and every later one belongs to the value.
TEST_F(IniFileTest, ValueKeepsLaterEqualsSigns) {
  WriteRaw(PathOf("s.ini"), "[s]\nexpr = a=b=c\n");
  EXPECT_EQ(TIniFile(PathOf("s.ini")).ReadString("s", "expr", ""), "a=b=c");
}

// The cut comes after trimming: the two leading blanks of "longer" go first, then 2047 'y' plus
// "TAIL" is cut back to the 2047 'y'. A value of exactly 2047 units is kept whole.
TEST_F(IniFileTest, LongValueIsCutTo2047Characters) {
  const QString exact(2047, u'x');
  const QString longer = QString(2047, u'y') + "TAIL";
  WriteRaw(PathOf("s.ini"),
           "[s]\nexact=" + exact.toUtf8() + "\nlonger=  " + longer.toUtf8() + "  \n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadString("s", "exact", ""), exact);
  const QString cut = ini.ReadString("s", "longer", "");
  EXPECT_EQ(cut.size(), 2047);
  EXPECT_EQ(cut, QString(2047, u'y'));
}

// Keeping only the high surrogate would leave an invalid string, so the whole pair is dropped and
// the result has 2046 units.
TEST_F(IniFileTest, CutNeverSplitsASurrogatePair) {
  // 2046 'a' and then U+1F600 (two UTF-16 units): the 2047th unit would be half a character.
  const QString value = QString(2046, u'a') + QString::fromUcs4(U"\U0001F600") + "b";
  WriteRaw(PathOf("s.ini"), "[s]\nk=" + value.toUtf8() + "\n");
  const QString cut = TIniFile(PathOf("s.ini")).ReadString("s", "k", "");
  EXPECT_EQ(cut, QString(2046, u'a'));
}

// After a 0x or 0X prefix the digits are read as hexadecimal of at most 32 bits, taken as signed,
// so 0xFFFFFFFF wraps to -1. A value above 32 bits, a prefix with no digits, or a non-hex digit
// gives the default. Digit count alone does not matter: thirteen digits with leading zeros still
// give 16.
TEST_F(IniFileTest, HexadecimalIntegers) {
  WriteRaw(PathOf("s.ini"),
           "[s]\na=0x10\nb=0X1f\nc=0xFFFFFFFF\nd=0x100000000\ne=0x\nf=0xG1\ng=0x7fffffff\n"
           "h=0x0000000000010\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadInteger("s", "a", -99), 16);
  EXPECT_EQ(ini.ReadInteger("s", "b", -99), 31);
  EXPECT_EQ(ini.ReadInteger("s", "c", -99), -1);   // 32-bit two's complement
  EXPECT_EQ(ini.ReadInteger("s", "d", -99), -99);  // more than 32 bits
  EXPECT_EQ(ini.ReadInteger("s", "e", -99), -99);
  EXPECT_EQ(ini.ReadInteger("s", "f", -99), -99);
  EXPECT_EQ(ini.ReadInteger("s", "g", -99), 2147483647);
  EXPECT_EQ(ini.ReadInteger("s", "h", -99), 16);  // leading zeros are fine
}

// Decimal text may carry one sign and surrounding blanks, and it must fit a 32-bit int. Text out
// of range, any non-digit inside or after the digits, a fraction, a lone sign or blank text gives
// the default, just as a missing key does.
TEST_F(IniFileTest, DecimalIntegersAndNonNumbers) {
  WriteRaw(PathOf("s.ini"),
           "[s]\nplain=128\nneg=-5\nplus=+7\npadded=  42  \nmin=-2147483648\nmax=2147483647\n"
           "over=2147483648\nunder=-2147483649\nhuge=99999999999999999999999\nword=abc\n"
           "trail=12abc\nfraction=1.5\ninner=1 2\nsign=-\nblank=   \n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadInteger("s", "plain", -99), 128);
  EXPECT_EQ(ini.ReadInteger("s", "neg", -99), -5);
  EXPECT_EQ(ini.ReadInteger("s", "plus", -99), 7);
  EXPECT_EQ(ini.ReadInteger("s", "padded", -99), 42);
  EXPECT_EQ(ini.ReadInteger("s", "min", -99), INT32_MIN);
  EXPECT_EQ(ini.ReadInteger("s", "max", -99), INT32_MAX);
  for (const char* key : {"over", "under", "huge", "word", "trail", "fraction", "inner", "sign",
                          "blank", "missing"}) {
    EXPECT_EQ(ini.ReadInteger("s", key, -99), -99) << key;
  }
}

// ReadBool parses like ReadInteger and compares the result with zero, so 2 is true and 0x0 is
// false. A word that is no number yields whichever default is passed.
TEST_F(IniFileTest, ReadBoolIsIntegerNotZero) {
  WriteRaw(PathOf("s.ini"), "[s]\none=1\nzero=0\ntwo=2\nhex=0x0\nword=yes\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_TRUE(ini.ReadBool("s", "one", false));
  EXPECT_FALSE(ini.ReadBool("s", "zero", true));
  EXPECT_TRUE(ini.ReadBool("s", "two", false));
  EXPECT_FALSE(ini.ReadBool("s", "hex", true));
  EXPECT_TRUE(ini.ReadBool("s", "word", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("s", "word", false));
  EXPECT_TRUE(ini.ReadBool("s", "missing", true));
}

// A line whose first non-blank character is a semicolon or hash is a comment, even with an equals
// sign in it, so ";key" is never a key.
TEST_F(IniFileTest, CommentsAreIgnoredWhenReading) {
  WriteRaw(PathOf("s.ini"),
           "; Tavrin format catalogue\n# second comment = 1\n[s]\n;key=commented\n  #key=also\n"
           "key=real\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadString("s", "key", ""), "real");
  EXPECT_EQ(ini.ReadString("s", ";key", "dflt"), "dflt");
}

TEST_F(IniFileTest, KeysBeforeTheFirstSectionBelongToNone) {
  WriteRaw(PathOf("s.ini"), "key=outside\n[s]\nother=1\n");
  EXPECT_EQ(TIniFile(PathOf("s.ini")).ReadString("s", "key", "dflt"), "dflt");
}

// Lookup stops at the first section whose name matches ignoring case. There the duplicate K loses
// to k, and the later [S] is never searched, so a key found only in it reads as the default.
TEST_F(IniFileTest, FirstMatchingSectionAndKeyWin) {
  WriteRaw(PathOf("s.ini"), "[s]\nk=first\nK=second\n[S]\nk=third\nonlylater=x\n");
  TIniFile ini(PathOf("s.ini"));
  EXPECT_EQ(ini.ReadString("s", "k", ""), "first");
  EXPECT_EQ(ini.ReadString("s", "onlylater", "dflt"), "dflt");
}

// A trailing CR is stripped from each line, a leading UTF-8 byte order mark is skipped, and a last
// line without a line feed is still read.
TEST_F(IniFileTest, AcceptsCrLfAndLfAndAByteOrderMark) {
  WriteRaw(PathOf("crlf.ini"), "[s]\r\na=one\r\nb=two\r\n[t]\r\nc = 3 \r\n");
  TIniFile crlf(PathOf("crlf.ini"));
  EXPECT_EQ(crlf.ReadString("s", "a", ""), "one");
  EXPECT_EQ(crlf.ReadString("s", "b", ""), "two");
  EXPECT_EQ(crlf.ReadInteger("t", "c", 0), 3);

  WriteRaw(PathOf("mixed.ini"), "\xEF\xBB\xBF[s]\na=one\r\nb=two");  // BOM, no final LF
  TIniFile mixed(PathOf("mixed.ini"));
  EXPECT_EQ(mixed.ReadString("s", "a", ""), "one");
  EXPECT_EQ(mixed.ReadString("s", "b", ""), "two");
}

TEST_F(IniFileTest, Utf8Values) {
  WriteRaw(PathOf("s.ini"), "[s]\ndir=/home/u/Видео/映画\n");
  EXPECT_EQ(TIniFile(PathOf("s.ini")).ReadString("s", "dir", ""),
            QString::fromUtf8("/home/u/Видео/映画"));
}

// --- Writing -------------------------------------------------------------------------------------

TEST_F(IniFileTest, FirstWriteCreatesTheFile) {
  // A new file gets the header and then key=value lines with LF endings and no blanks around the
  // equals sign; booleans are stored as 1 and 0.
  TIniFile ini(PathOf("new.ini"));
  ini.WriteString("settings", "OutPutDir", "/home/u/videoconverter");
  ini.WriteInteger("settings", "FormatCode", 2603);
  ini.WriteBool("settings", "mute", true);
  ini.WriteBool("settings", "snapBmp", false);
  EXPECT_EQ(ReadRaw(PathOf("new.ini")),
            "[settings]\nOutPutDir=/home/u/videoconverter\nFormatCode=2603\nmute=1\nsnapBmp=0\n");
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/home/u/videoconverter");
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 1), 2603);
  EXPECT_TRUE(ini.ReadBool("settings", "mute", false));
  EXPECT_FALSE(ini.ReadBool("settings", "snapBmp", true));
}

TEST_F(IniFileTest, NegativeIntegerRoundTrips) {
  TIniFile ini(PathOf("new.ini"));
  ini.WriteInteger("formatInfo1", "iVideoSize", -1);
  EXPECT_EQ(ReadRaw(PathOf("new.ini")), "[formatInfo1]\niVideoSize=-1\n");
  EXPECT_EQ(ini.ReadInteger("formatInfo1", "iVideoSize", 0), -1);
}

// Only the matched line changes, rewritten as key=value in the caller's spelling: "Priority = 2"
// becomes "priority=3". The header keeps its capital S, and every comment, blank line and odd line
// stays byte for byte.
TEST_F(IniFileTest, WriteKeepsEveryOtherLineAsItWas) {
  const QByteArray before =
      "; catalogue-style comment at the top\n"
      "# another comment\n"
      "\n"
      "[unknown]\n"
      "  odd line without equals  \n"
      "x = 1   \n"
      "\n"
      "[Settings]\n"
      "; comment inside the section\n"
      "Priority = 2\n"
      "volume=64\n"
      "\n"
      "[formatInfo2603]\n"
      "paraZoom=pan\n";
  WriteRaw(PathOf("s.ini"), before);
  TIniFile ini(PathOf("s.ini"));
  ini.WriteInteger("settings", "priority", 3);
  QByteArray expected = before;
  expected.replace("Priority = 2\n", "priority=3\n");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), expected);
  EXPECT_EQ(ini.ReadInteger("Settings", "Priority", 1), 3);
}

// The first k is replaced and respelled as the caller wrote it, while the second K and the later
// [S] are left alone.
TEST_F(IniFileTest, WriteReplacesOnlyTheFirstMatchInTheFirstMatchingSection) {
  WriteRaw(PathOf("s.ini"), "[s]\nk=first\nK=second\n[S]\nk=third\n");
  TIniFile(PathOf("s.ini")).WriteString("S", "K", "new");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), "[s]\nK=new\nK=second\n[S]\nk=third\n");
}

// A new key goes after the section's last non-blank line, so comments stay above it and the blank
// lines before the next header stay below it. Here mute lands after the comment, and 1=0 before
// the final blank line.
TEST_F(IniFileTest, MissingKeyGoesAfterTheSectionsLastNonBlankLine) {
  WriteRaw(PathOf("s.ini"), "[settings]\nvolume=1\n; trailing comment\n\n\n[lstformat]\n0=1\n\n");
  TIniFile ini(PathOf("s.ini"));
  ini.WriteInteger("SETTINGS", "mute", 1);
  ini.WriteInteger("lstformat", "1", 0);
  EXPECT_EQ(ReadRaw(PathOf("s.ini")),
            "[settings]\nvolume=1\n; trailing comment\nmute=1\n\n\n[lstformat]\n0=1\n1=0\n\n");
}

// A section with no non-blank line has its header as the last one, so the new key follows the
// header directly.
TEST_F(IniFileTest, MissingKeyInAnEmptySectionGoesRightAfterItsHeader) {
  WriteRaw(PathOf("s.ini"), "[empty]\n\n[next]\na=1\n");
  TIniFile(PathOf("s.ini")).WriteString("empty", "k", "v");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), "[empty]\nk=v\n\n[next]\na=1\n");
}

// The missing final line break is added before the new header, so the header starts on a line of
// its own.
TEST_F(IniFileTest, MissingSectionGoesAtTheEndOfTheFile) {
  WriteRaw(PathOf("s.ini"), "; top\n[settings]\nvolume=1");  // no final line break
  TIniFile(PathOf("s.ini")).WriteString("formatInfo2603", "paraZoom", "lbox");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")),
            "; top\n[settings]\nvolume=1\n[formatInfo2603]\nparaZoom=lbox\n");
}

TEST_F(IniFileTest, WriteTurnsCrLfIntoLf) {
  WriteRaw(PathOf("s.ini"), "; c\r\n[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n");
  TIniFile(PathOf("s.ini")).WriteString("s", "a", "9");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), "; c\n[s]\na=9\n\n[t]\nb=2\n");
}

// Untouched lines are copied as raw bytes, so the byte order mark and the invalid UTF-8 survive
// and only the new line is added.
TEST_F(IniFileTest, WriteKeepsBytesThatAreNotUtf8AndTheByteOrderMark) {
  const QByteArray before = "\xEF\xBB\xBF[s]\nraw=\xFF\xFE latin1 \xE9\n";
  WriteRaw(PathOf("s.ini"), before);
  TIniFile(PathOf("s.ini")).WriteString("s", "k", "v");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), before + "k=v\n");
}

// CR LF, LF and CR each become one blank, so a value never starts a line of its own: "[evil]"
// stays inside k's value and forms no section.
TEST_F(IniFileTest, LineBreaksInAValueBecomeBlanks) {
  TIniFile ini(PathOf("s.ini"));
  ini.WriteString("s", "k", "one\r\ntwo\nthree\rfour\n[evil]\nx=1");
  ini.WriteString("s", "after", "ok");
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), "[s]\nk=one two three four [evil] x=1\nafter=ok\n");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "one two three four [evil] x=1");
  EXPECT_EQ(ini.ReadString("evil", "x", "dflt"), "dflt");
}

TEST_F(IniFileTest, NoCacheEveryOperationSeesTheFileAsItIsNow) {
  TIniFile writer(PathOf("s.ini"));
  TIniFile reader(PathOf("s.ini"));
  EXPECT_EQ(reader.ReadInteger("settings", "volume", 0), 0);
  writer.WriteInteger("settings", "volume", 100);
  EXPECT_EQ(reader.ReadInteger("settings", "volume", 0), 100);
  WriteRaw(PathOf("s.ini"), "[settings]\nvolume=5\n");  // changed behind both objects' backs
  EXPECT_EQ(reader.ReadInteger("settings", "volume", 0), 5);
  writer.WriteInteger("settings", "mute", 1);
  EXPECT_EQ(ReadRaw(PathOf("s.ini")), "[settings]\nvolume=5\nmute=1\n");
}

// --- Never a partial file ------------------------------------------------------------------------

// The old file is replaced by a rename, never rewritten in place: a second hard link to the old
// file keeps the old contents whole, and no temporary file is left behind.
TEST_F(IniFileTest, WriteReplacesTheFileByRenameNotInPlace) {
  // The hard link gives the old contents a second name on the same inode. A rewrite in place would
  // change both names, while a rename only points s.ini at a new inode.
  const QByteArray before = "; comment\n[settings]\nvolume=1\n";
  WriteRaw(PathOf("s.ini"), before);
  ASSERT_EQ(::link(QFile::encodeName(PathOf("s.ini")).constData(),
                   QFile::encodeName(PathOf("old-link.ini")).constData()),
            0);
  struct stat oldStat {};
  ASSERT_EQ(::stat(QFile::encodeName(PathOf("s.ini")).constData(), &oldStat), 0);

  TIniFile(PathOf("s.ini")).WriteInteger("settings", "volume", 2);

  EXPECT_EQ(ReadRaw(PathOf("s.ini")), "; comment\n[settings]\nvolume=2\n");
  EXPECT_EQ(ReadRaw(PathOf("old-link.ini")), before);
  struct stat newStat {};
  ASSERT_EQ(::stat(QFile::encodeName(PathOf("s.ini")).constData(), &newStat), 0);
  EXPECT_NE(newStat.st_ino, oldStat.st_ino);
  // Exactly these two names must remain, so no temporary file from the replacement is left behind.
  EXPECT_EQ(FolderEntries(), QStringList({"old-link.ini", "s.ini"}));
}

// The mask limits the comparison to the nine read, write and execute bits, which must match the
// old file's.
TEST_F(IniFileTest, WriteKeepsTheFilesPermissions) {
  WriteRaw(PathOf("s.ini"), "[s]\na=1\n");
  ASSERT_TRUE(QFile::setPermissions(PathOf("s.ini"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  TIniFile(PathOf("s.ini")).WriteString("s", "a", "2");
  EXPECT_EQ(QFile::permissions(PathOf("s.ini")) &
                (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                 QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                 QFile::ExeOther),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// A process killed at a random moment while writing leaves the old file or the new one, whole.
// The changing key is at the top and the file is large, so most of a write's time is spent
// writing the file out: an in-place rewrite (truncate, then write) is caught here in most rounds.
TEST_F(IniFileTest, KilledWriterNeverLeavesAPartialFile) {
  // 20000 sections of four lines make the file large, so writing it out takes most of each
  // rewrite.
  QByteArray body;
  for (int section = 0; section < 20000; ++section) {
    body += "[formatInfo" + QByteArray::number(section) + "]\n";
    body += "paraVideoSize=640x480\nparaVideoBitRate=768\nparaZoom=full\n";
  }
  const QString path = PathOf("s.ini");
  WriteRaw(path, "[counter]\nvalue=0\n" + body);
  // The pattern anchors at the start and captures the counter, so the header must come first and
  // be intact.
  const QRegularExpression head(QStringLiteral("^\\[counter\\]\\nvalue=(\\d+)\\n"));

  // A fixed seed gives the same delays on every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicroseconds(1000, 40000);
  int lastSeen = 0;
  // On a loaded machine a whole rewrite may take longer than the longest delay; the extra rounds
  // wait longer until at least one write has completed.
  for (int round = 0; round < 40 || (lastSeen == 0 && round < 60); ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child starts one above the last value seen and writes forever. It ends only by SIGKILL
    // or, on an exception, by _exit, which skips the atexit handlers inherited from the parent.
    if (child == 0) {
      try {
        TIniFile ini(path);
        for (int i = lastSeen + 1;; ++i)
          ini.WriteInteger("counter", "value", i);
      } catch (...) {
        ::_exit(1);
      }
    }
    ::usleep(
        static_cast<useconds_t>(round < 40 ? delayMicroseconds(random) : 100000 * (round - 39)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: a write failed";

    const QByteArray after = ReadRaw(path);
    const auto match = head.match(QString::fromLatin1(after.left(100)));
    ASSERT_TRUE(match.hasMatch()) << "round " << round << ": partial file";
    // The size must equal the matched header plus the unchanged body, so neither a cut file nor
    // leftover bytes can pass.
    ASSERT_EQ(after.size(), match.capturedLength(0) + body.size())
        << "round " << round << ": partial file";
    ASSERT_TRUE(after.endsWith(body)) << "round " << round << ": other lines damaged";
    // The next child continues from this value, so the counter keeps rising across rounds.
    lastSeen = match.captured(1).toInt();
  }
  EXPECT_GT(lastSeen, 0) << "no write ever completed";
}

// --- Refused writes ------------------------------------------------------------------------------

// Root ignores permission bits, so these tests make the write impossible in ways root respects:
// a folder that does not exist, a "folder" that is a regular file (ENOTDIR), a file name that is a
// folder, and a folder in /proc.
TEST_F(IniFileTest, WriteBelowARegularFileRaisesTheExactText) {
  // The text is "Unable to write to " followed by the path as given. The blocker keeps its
  // contents, and nothing else appears beside it.
  WriteRaw(PathOf("blocker"), "I am a regular file\n");
  const QString path = PathOf("blocker") + "/settings.ini";
  try {
    TIniFile(path).WriteString("settings", "volume", "1");
    FAIL() << "no error raised";
  } catch (const EIniWriteError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
  }
  EXPECT_EQ(ReadRaw(PathOf("blocker")), "I am a regular file\n");
  EXPECT_EQ(FolderEntries(), QStringList({"blocker"}));
}

TEST_F(IniFileTest, WriteIntoAMissingFolderRaisesTheExactText) {
  const QString path = PathOf("no-such-folder") + "/settings.ini";
  TIniFile ini(path);
  // Both WriteInteger and WriteBool raise, the second caught as its std::runtime_error base, and
  // no write creates the missing folder.
  EXPECT_THROW(ini.WriteInteger("settings", "volume", 1), EIniWriteError);
  try {
    ini.WriteBool("settings", "mute", true);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& error) {  // EIniWriteError is a std::runtime_error
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
  }
  EXPECT_FALSE(QFileInfo::exists(PathOf("no-such-folder")));
}

TEST_F(IniFileTest, WriteToAPathThatIsAFolderRaises) {
  // A folder under the file's name blocks the write, and it must still be a folder afterwards.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("settings.ini"));
  EXPECT_THROW(TIniFile(PathOf("settings.ini")).WriteString("s", "k", "v"), EIniWriteError);
  EXPECT_TRUE(QFileInfo(PathOf("settings.ini")).isDir());
}

TEST_F(IniFileTest, WriteIntoProcRaises) {
  const QString path = QStringLiteral("/proc/tavrin-settings-test.ini");
  try {
    TIniFile(path).WriteString("s", "k", "v");
    FAIL() << "no error raised";
  } catch (const EIniWriteError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to /proc/tavrin-settings-test.ini");
  }
}

// Reads do not raise when the file cannot be reached; they give the caller's default.
TEST_F(IniFileTest, ReadsBelowARegularFileGiveDefaults) {
  WriteRaw(PathOf("blocker"), "x");
  TIniFile ini(PathOf("blocker") + "/settings.ini");
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 1), 1);
}

}  // namespace
