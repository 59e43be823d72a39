#pragma once
// A mail-settings record with every field set, for the tests of the units that store, show or
// send it (they link the unattended layer).
#include <ostream>

#include "unattended/MailSettings.h"
#include "winui/Unicode.h"

namespace hv {

// What a failed comparison prints.
inline void PrintTo(const TMailData& m, std::ostream* os) {
  *os << "{" << WideToUtf8(m.Server) << ":" << m.Port << " user " << WideToUtf8(m.Username) << " from "
      << WideToUtf8(m.Sender) << " / " << WideToUtf8(m.ReplyTo) << " to " << WideToUtf8(m.Recipients) << " \""
      << WideToUtf8(m.Subject) << "\" tls " << static_cast<int>(m.SecureMode) << " attach "
      << WideToUtf8(m.Attachments) << " log " << static_cast<int>(m.LogMode) << " zip "
      << static_cast<int>(m.ZipMode) << " writeLog " << m.WriteLog << " enabled " << m.Enabled << "}";
}

}  // namespace hv

namespace hvtest {

// Stored as it stands in a job file and in the starter's INI file (WriteLog and Enabled off).
inline hv::TMailData SampleMailData() {
  return {.Server = L"smtp.old", .Username = L"me", .Password = L"abc", .Sender = L"Backup robot",
          .ReplyTo = L"reply@x.org", .Recipients = L"#err@x.org,*off@x.org,on@x.org", .Subject = L"Backup",
          .Port = 587, .SecureMode = hv::TSecTransfer::stExplicit, .Attachments = L"C:\\a.txt",
          .CryptKey = L"zip-key", .LogMode = hv::TMailMode::mmAlways, .ZipMode = hv::TZipMode::zmEncrypt};
}

}  // namespace hvtest
