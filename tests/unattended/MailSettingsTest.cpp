// The [Mail] section of a backup job.
#include <gtest/gtest.h>

#include "base/security/Crypt.h"
#include "base/settings/IniFileUtils.h"
#include "support/MailFixture.h"
#include "support/TestSupport.h"

using namespace hv;

namespace {

TEST(MailSettingsTest, RoundTripWithStoredPasswords) {
  hvtest::TempDir tmp;
  const std::wstring file = tmp / L"job.buj";
  TMailData m = hvtest::SampleMailData();
  m.Attachments += L",C:\\b.txt";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
    WriteMailData(ini, L"Mail", m);
    ini.UpdateFile();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  const std::vector<std::wstring> keys = {L"SMTP",       L"Port",    L"Username", L"Password", L"Sender",
                                          L"ReplyTo",    L"Recipients", L"Subject", L"UseTLS",  L"AttachLog",
                                          L"AsZip",      L"Encrypt", L"Attachment0", L"Attachment1"};
  EXPECT_EQ(ini.ReadSection(L"Mail"), keys);
  EXPECT_NE(ini.ReadString(L"Mail", L"Password", L""), L"abc");
  EXPECT_EQ(DecryptPassword(ini.ReadString(L"Mail", L"Password", L"")), L"abc");
  TMailData back;
  ReadMailData(ini, L"Mail", back);
  EXPECT_EQ(back, m);
}

TEST(MailSettingsTest, OlderKeysAndDefaults) {
  hvtest::TempDir tmp;
  const std::wstring file = tmp / L"job.buj";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString(L"Mail", L"SendLog", L"1");
    ini.WriteString(L"Mail", L"AsZip", L"2");
    ini.WriteString(L"Mail", L"UseTLS", L"7");
    ini.UpdateFile();
  }
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
  TMailData m;
  m.Server = L"stale";
  ReadMailData(ini, L"Mail", m);
  EXPECT_EQ(m.LogMode, TMailMode::mmAlways);
  EXPECT_EQ(m.ZipMode, TZipMode::zmYes);
  EXPECT_EQ(static_cast<int>(m.SecureMode), 7);  // taken over as it stands
  EXPECT_EQ(m.Server, L"");
  EXPECT_EQ(m.Port, 25);
  WriteMailData(ini, L"Mail", m);
  EXPECT_FALSE(ini.ValueExists(L"Mail", L"SendLog"));
  EXPECT_EQ(ini.ReadString(L"Mail", L"Encrypt", L"x"), L"");
  TMailData cleared;
  cleared.Port = 1;
  ClearMailData(cleared);
  EXPECT_EQ(cleared.Port, 25);
}

TEST(MailSettingsTest, NoAttachmentIsLost) {
  std::wstring list;
  std::vector<std::wstring> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(L"f" + std::to_wstring(i));
  EXPECT_TRUE(AddAttachments(list, ten));
  EXPECT_FALSE(AddAttachments(list, {L"eleven"}));
  EXPECT_EQ(AttachmentList(list).size(), 10u);
  EXPECT_EQ(list.substr(0, 6), L"f0,f1,");

  // A longer list written by an older program is read back whole.
  hvtest::TempDir tmp;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(tmp / L"j.buj", false);
  TMailData m;
  m.Attachments = list + L",f10,f11";
  WriteMailData(ini, L"Mail", m);
  TMailData back;
  ReadMailData(ini, L"Mail", back);
  EXPECT_EQ(back.Attachments, m.Attachments);
}

}  // namespace
