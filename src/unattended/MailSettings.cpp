/*
 * Reads and writes a backup job's [Mail] section, shared server keys first and job-only keys
 * after, and copies a record into a mailer. ReadMailData and WriteMailData wrap ReadMailServerKeys
 * and WriteMailServerKeys. Attachments are a comma list in memory and numbered "AttachmentN" keys
 * on disk; AttachmentList converts between the two forms. FillMailer then moves the record into
 * the mailer.
 */
#include "unattended/MailSettings.h"

#include "base/security/Crypt.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/StringUtils.h"

namespace hv {

void ReadMailServerKeys(const TMemIniFile& ini, std::wstring_view section, const TMailData& defaults, TMailData& m) {
  m.Server = ini.ReadString(section, L"SMTP", defaults.Server);
  m.Port = ini.ReadInteger(section, L"Port", defaults.Port);
  m.Username = ini.ReadString(section, L"Username", defaults.Username);
  // The password takes no value from defaults: a missing key is read as empty before it is
  // decrypted.
  m.Password = DecryptPassword(ini.ReadString(section, L"Password", L""));
  m.Sender = ini.ReadString(section, L"Sender", defaults.Sender);
  m.ReplyTo = ini.ReadString(section, L"ReplyTo", defaults.ReplyTo);
  m.Recipients = ini.ReadString(section, L"Recipients", defaults.Recipients);
  m.Subject = ini.ReadString(section, L"Subject", defaults.Subject);
  m.SecureMode =
      static_cast<TSecTransfer>(ini.ReadInteger(section, L"UseTLS", static_cast<int>(defaults.SecureMode)));
}

void WriteMailServerKeys(TMemIniFile& ini, std::wstring_view section, const TMailData& m) {
  ini.WriteString(section, L"SMTP", m.Server);
  ini.WriteInteger(section, L"Port", m.Port);
  ini.WriteString(section, L"Username", m.Username);
  ini.WriteString(section, L"Password", EncryptPassword(m.Password));
  ini.WriteString(section, L"Sender", m.Sender);
  ini.WriteString(section, L"ReplyTo", m.ReplyTo);
  ini.WriteString(section, L"Recipients", m.Recipients);
  ini.WriteString(section, L"Subject", m.Subject);
  ini.WriteInteger(section, L"UseTLS", static_cast<int>(m.SecureMode));
}

void ClearMailData(TMailData& mailData) { mailData = TMailData{}; }

std::vector<std::wstring> AttachmentList(std::wstring_view attachments) {
  std::vector<std::wstring> items;
  std::wstring rest(attachments);
  // Loops until rest is used up; empty items are dropped, so "a,,b" gives {"a", "b"}.
  while (!rest.empty()) {
    std::wstring item = ReadNextItem(rest, L',');
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

bool AddAttachments(std::wstring& attachments, const std::vector<std::wstring>& files) {
  std::vector<std::wstring> items = AttachmentList(attachments);
  for (const auto& f : files)
    if (!f.empty()) items.push_back(f);
  // Counted after empty names are dropped; 9 stored plus 2 new gives 11 > 10, and returning here
  // leaves attachments as it was, since it is only assigned below.
  if (items.size() > kMaxAttachments) return false;
  std::wstring joined;
  for (const auto& item : items) joined += (joined.empty() ? L"" : L",") + item;
  attachments = joined;
  return true;
}

void ReadMailData(const TMemIniFile& ini, std::wstring_view section, TMailData& m) {
  ReadMailServerKeys(ini, section, TMailData{}, m);
  m.LogMode = static_cast<TMailMode>(ini.ReadInteger(section, L"AttachLog", 0));
  // An older "SendLog" flag turns a missing or zero AttachLog into mmAlways, but never overrides a
  // mode that is already set.
  if (ini.ReadBool(section, L"SendLog", false) && m.LogMode == TMailMode::mmNone) m.LogMode = TMailMode::mmAlways;
  m.ZipMode = static_cast<TZipMode>(ini.ReadInteger(section, L"AsZip", 0));
  m.CryptKey = DecryptPassword(ini.ReadString(section, L"Encrypt", L""));
  // Encrypted packing without a key falls back to plain zip packing.
  if (m.CryptKey.empty() && m.ZipMode == TZipMode::zmEncrypt) m.ZipMode = TZipMode::zmYes;
  std::wstring attachments;
  // Keys 0 to 9, and any further ones a longer list left behind.
  for (size_t i = 0; i < kMaxAttachments || ini.ValueExists(section, L"Attachment" + std::to_wstring(i)); ++i) {
    std::wstring a = ini.ReadString(section, L"Attachment" + std::to_wstring(i), L"");
    if (!a.empty()) attachments += (attachments.empty() ? L"" : L",") + a;
  }
  m.Attachments = attachments;
}

void WriteMailData(TUnicodeIniFile& ini, std::wstring_view section, const TMailData& m) {
  // Erasing first means a list that shrank from 8 to 3 entries leaves no stale "Attachment3" to
  // "Attachment7" keys to be read back.
  ini.EraseSectionValues(section);
  WriteMailServerKeys(ini, section, m);
  ini.WriteInteger(section, L"AttachLog", static_cast<int>(m.LogMode));
  ini.WriteInteger(section, L"AsZip", static_cast<int>(m.ZipMode));
  ini.WriteString(section, L"Encrypt", EncryptPassword(m.CryptKey));
  const std::vector<std::wstring> items = AttachmentList(m.Attachments);
  for (size_t i = 0; i < items.size(); ++i)
    ini.WriteString(section, L"Attachment" + std::to_wstring(i), items[i]);
}

void FillMailer(TmMailer& mailer, const TMailData& m, std::wstring_view fromName, std::wstring_view userAgent) {
  mailer.SetRecipients(m.Recipients);
  mailer.Host = m.Server;
  mailer.Port = m.Port;
  mailer.UserId = m.Username;
  mailer.Password = m.Password;
  mailer.SetSecureTransfer(m.SecureMode);
  mailer.HeloName = L"Harvane";
  if (m.Sender.find(L'@') == std::wstring::npos)
    mailer.From = {m.Sender, m.ReplyTo};
  else
    mailer.From = {std::wstring(fromName), m.Sender};
  mailer.ClearExtraHeaders();
  mailer.AddExtraHeader(L"User-Agent", userAgent);
  // From must be set before this line, because the "Sender" header copies its address.
  mailer.AddExtraHeader(L"Sender", mailer.From.Address);
}

}  // namespace hv
