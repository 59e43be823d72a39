// The starter's [Mail] section: written byte for byte as the starter's INI file holds it, read
// back with its defaults.
#include <gtest/gtest.h>

#include "base/security/Crypt.h"
#include "base/settings/IniFileUtils.h"
#include "hvstarter/MailDlg.h"
#include "support/MailFixture.h"
#include "support/TestSupport.h"

namespace hv::hvstarter {
namespace {

// Returns the file's text only when it starts with the UTF-16LE byte order mark FF FE; the
// remaining bytes are copied two per wchar_t, so this relies on a two-byte wchar_t.
std::wstring Utf16File(const std::wstring& path) {
  const std::string bytes = hvtest::ReadBytes(path);
  // A file that is too short or has no mark gives an empty string, so the later find of
  // "Password=" fails the test.
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return {};
  // The division rounds down, so an odd trailing byte is dropped: 41 bytes give (41 - 2) / 2 = 19
  // characters.
  std::wstring text((bytes.size() - 2) / 2, L'\0');
  memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  return text;
}

TEST(StarterMailSettings, WrittenByteExactAndReadBack) {
  hvtest::TempDir dir;
  const std::wstring name = dir / L"HvStarter.ini";
  // Seeds a UTF-16LE file whose [Mail] section holds a SendLog key: 38 bytes, that is 19 two-byte
  // characters, so writing must replace the whole section.
  ASSERT_TRUE(hvtest::WriteBytes(name, std::string("\xFF\xFE", 2) + std::string(
      "[\0M\0a\0i\0l\0]\0\r\0\n\0S\0e\0n\0d\0L\0o\0g\0=\0\x31\0\r\0\n\0", 38)));
  TMailData data = hvtest::SampleMailData();
  // A non-ASCII name checks that the text survives the UTF-16 round trip.
  data.Username = L"jörg";
  data.WriteLog = true;
  data.Enabled = true;
  {
    // The scope ends the writer after UpdateFile, so the file is complete before it is read back.
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    WriteMailSettings(ini, data);
    ini.UpdateFile();
  }
  std::wstring text = Utf16File(name);
  // The stored password is encrypted, so it is checked by decrypting it; it is then replaced by
  // "*" so the whole text can be compared.
  const size_t p = text.find(L"Password=");
  ASSERT_NE(p, std::wstring::npos);
  const size_t e = text.find(L"\r\n", p);
  // p + 9 skips the nine characters of "Password=", and e - p - 9 is the value's length up to the
  // line end.
  EXPECT_EQ(DecryptPassword(text.substr(p + 9, e - p - 9)), L"abc");
  text.replace(p + 9, e - p - 9, L"*");
  EXPECT_EQ(text,
            L"[Unicode]\r\nEncoding=UTF-16LE\r\n[Mail]\r\nSMTP=smtp.old\r\nPort=587\r\nUsername=jörg\r\nPassword=*\r\n"
            L"Sender=Backup robot\r\nReplyTo=reply@x.org\r\nRecipients=#err@x.org,*off@x.org,on@x.org\r\n"
            L"Subject=Backup\r\nUseTLS=1\r\nEnabled=1\r\n");  // the old "SendLog" went with the section

  // The job's own fields are not the starter's, and the session log is not stored.
  TMailData expected = data;
  // These fields are not written to the [Mail] section, so they read back as their defaults.
  expected.Attachments.clear();
  expected.CryptKey.clear();
  expected.LogMode = TMailMode::mmNone;
  expected.ZipMode = TZipMode::zmNo;
  expected.WriteLog = false;
  TMailData back;
  ReadMailSettings(TUnicodeIniFile::CreateForRead(name), back);
  EXPECT_EQ(back, expected);
}

TEST(StarterMailSettings, DefaultsAndMailOffWithoutRecipients) {
  hvtest::TempDir dir;
  const std::wstring name = dir / L"HvStarter.ini";
  // Plain 8-bit text without a byte order mark, which the reader accepts as well.
  ASSERT_TRUE(hvtest::WriteBytes(name, "[Mail]\r\nSMTP=mail.local\r\nEnabled=1\r\n"));
  TMailData data;
  ReadMailSettings(TUnicodeIniFile::CreateForRead(name), data);
  EXPECT_EQ(data.Server, L"mail.local");
  EXPECT_EQ(data.Port, 25);
  EXPECT_EQ(data.Sender, L"HvStarter");
  EXPECT_EQ(data.Subject, L"HvStarter error report");
  EXPECT_EQ(data.Password, L"");
  // Enabled=1 is in the file, yet it reads as false because no recipients are given.
  EXPECT_FALSE(data.Enabled);
}

}  // namespace
}  // namespace hv::hvstarter
