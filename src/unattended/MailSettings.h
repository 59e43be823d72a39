#pragma once
// Mail settings of the suite's programs: one record for the [Mail] section of a backup job and of
// the starter's INI file, its reader and writer, and the mailer filled from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unattended/mMailer10.h"

namespace hv {

class TMemIniFile;
class TUnicodeIniFile;

// When mail is sent (also: when the run's log is attached).
enum class TMailMode : uint8_t { mmNone, mmAlways, mmError };
// How the attached log is packed.
enum class TZipMode : uint8_t { zmNo, zmYes, zmEncrypt };

// The most attachments a job file holds ("Attachment0" to "Attachment9").
constexpr size_t kMaxAttachments = 10;

struct TMailData {
  // Both files: keys "SMTP", "Port", "Username", "Password", "Sender", "ReplyTo", "Recipients",
  // "Subject", "UseTLS".
  std::wstring Server;
  std::wstring Username;
  std::wstring Password;  // plain in memory
  std::wstring Sender;
  std::wstring ReplyTo;
  std::wstring Recipients;  // comma list; in a job "#" prefix: only on errors, "*": inactive
  std::wstring Subject;
  int32_t Port = 25;
  TSecTransfer SecureMode = TSecTransfer::stNone;
  // A backup job's only.
  std::wstring Attachments;  // comma list
  std::wstring CryptKey;     // plain in memory
  TMailMode LogMode = TMailMode::mmNone;
  TZipMode ZipMode = TZipMode::zmNo;
  // The starter's only: WriteLog (the session log) is not stored.
  bool WriteLog = false, Enabled = false;
  bool operator==(const TMailData&) const = default;
};

// The keys both files share, in their order; a missing key gives the field of defaults.
void ReadMailServerKeys(const TMemIniFile& ini, std::wstring_view section, const TMailData& defaults, TMailData& m);
void WriteMailServerKeys(TMemIniFile& ini, std::wstring_view section, const TMailData& m);

// A backup job's [Mail] section.
void ClearMailData(TMailData& mailData);
void ReadMailData(const TMemIniFile& ini, std::wstring_view section, TMailData& mailData);
// Keeps the section's place and writes its keys afresh.
void WriteMailData(TUnicodeIniFile& ini, std::wstring_view section, const TMailData& mailData);

// The non-empty items of a comma list of attachments.
std::vector<std::wstring> AttachmentList(std::wstring_view attachments);
// Adds files to the comma list; false (list unchanged) when that would hold more than
// kMaxAttachments entries.
bool AddAttachments(std::wstring& attachments, const std::vector<std::wstring>& files);

// The port a security mode is served on unless the user typed another: 465 for implicit TLS, else 25.
inline int DefaultMailPort(TSecTransfer mode) { return mode == TSecTransfer::stImplicit ? 465 : 25; }

// Server, account, recipients and sender of the record into the mailer, with its extra headers
// "User-Agent" and "Sender"; a sender without "@" is the display name of the reply address, else
// fromName is. Subject, body and the session log are the caller's.
void FillMailer(TmMailer& mailer, const TMailData& m, std::wstring_view fromName, std::wstring_view userAgent);

}  // namespace hv
