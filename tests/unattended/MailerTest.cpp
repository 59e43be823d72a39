// The mailer's computing parts: MIME text, header words, attachment types, addresses, CRAM
// answers, certificate names; and what Send does before any connection. Sending to a real server
// is checked by tests/tools/smtp_peer.py.
#include <gtest/gtest.h>

#include "base/text/StringUtils.h"
#include "support/TestSupport.h"
#include "unattended/MimeMessage.h"
#include "unattended/SmtpSocket.h"
#include "unattended/mMailer10.h"

namespace hv {
namespace {

// The text of RFC 2047 words joined, decoded from base64.
std::string DecodeWords(const std::string& header) {
  std::string r;
  for (size_t p = header.find("=?UTF-8?B?"); p != std::string::npos; p = header.find("=?UTF-8?B?", p)) {
    p += 10;
    size_t e = header.find("?=", p);
    r += Base64Decode(header.substr(p, e - p));
    p = e + 2;
  }
  return r;
}

TEST(MimeMessageTest, HeaderWords) {
  EXPECT_EQ(EncodeHeaderText(L"Plain subject"), "Plain subject");
  for (std::wstring text : {std::wstring(L"Grüße"), std::wstring(L"Prüfung ✓ ") + std::wstring(40, L'ä'),
                            std::wstring(L"\U0001F600 smile ") + std::wstring(30, L'x') + L"\U0001F600"}) {
    std::string h = EncodeHeaderText(text);
    EXPECT_EQ(DecodeWords(h), WideToUtf8(text));
    for (size_t start = 0, end; start < h.size(); start = end + 2) {
      end = h.find("\r\n", start);
      if (end == std::string::npos) end = h.size();
      EXPECT_LE(end - start, 76u) << h;
    }
  }
}

TEST(MimeMessageTest, AttachmentTypes) {
  struct Case {
    const wchar_t* Given;
    const wchar_t* Ext;
    const char* Type;
    bool EightBit;
  } cases[] = {
      {L"", L"application/pdf", "application/pdf", false},
      {L"", L"", "application/octet-stream", false},
      {L"text/plain; charset=utf-8", L"application/pdf", "text/plain; charset=utf-8", true},
      {L"x-custom", L"", "application/x-custom", false},
      {L"image/png", L"", "image/png", false},
      {L"", L"text/plain", "text/plain", true},
      {L"Text/Plain", L"", "Text/Plain", true},
  };
  for (const Case& c : cases) {
    std::string type = ResolveAttachmentType(c.Given, c.Ext);
    EXPECT_EQ(type, c.Type) << c.Given;
    EXPECT_EQ(IsEightBitType(type), c.EightBit) << type;
  }
  EXPECT_EQ(MimeTypeOfExtension(L".PDF"), L"application/pdf");
  EXPECT_EQ(MimeTypeOfExtension(L".unknownext"), L"");
}

TEST(MimeMessageTest, AddressLists) {
  auto list = ParseAddressList(L" a@b.c, \"Doe, Jane\" <jane@x.org>,Jörg <j@x.de>,, <bare@x> ");
  std::vector<TMailAddress> expected{{L"", L"a@b.c"}, {L"Doe, Jane", L"jane@x.org"}, {L"Jörg", L"j@x.de"},
                                     {L"", L"bare@x"}};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(AddressesText(list), L"a@b.c, jane@x.org, j@x.de, bare@x");
  EXPECT_TRUE(ParseAddressList(L" , ").empty());
}

TEST(MimeMessageTest, BodyKinds) {
  TMimeMessageData m;
  m.From = {L"Sender", L"s@x"};
  m.To = {{L"", L"t@x"}};
  m.Cc = {{L"", L"c@x"}};
  m.Subject = L"S";
  m.Body = {L"plain äöü", L"line 2"};
  m.BoundarySeed = "seed";
  std::string ascii = BuildMimeMessage(m);
  EXPECT_NE(ascii.find("Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                       "plain \xE4\xF6\xFC\r\nline 2\r\n"),
            std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("From: Sender <s@x>\r\nTo: t@x\r\nCc: c@x\r\n"), std::string::npos);
  EXPECT_EQ(ascii.find("X-Priority"), std::string::npos);

  m.ContentType = TContentType::ctHtml;
  m.HtmlBody = {L"<b>x</b>"};
  m.Priority = TMessagePriority::mpHigh;
  std::string html = BuildMimeMessage(m);
  size_t alt = html.find("Content-Type: multipart/alternative");
  ASSERT_NE(alt, std::string::npos) << html;
  EXPECT_LT(html.find("text/plain; charset=iso-8859-1", alt), html.find("text/html; charset=iso-8859-1", alt));
  EXPECT_NE(html.find("X-Priority: 2"), std::string::npos);

  m.HtmlBody.clear();
  EXPECT_NE(BuildMimeMessage(m).find("Content-Type: text/html; charset=iso-8859-1\r\n"), std::string::npos);

  m.ContentType = TContentType::ctUtf8;
  m.HtmlBody = {L"<b>not used</b>"};
  std::string utf8 = BuildMimeMessage(m);
  EXPECT_NE(utf8.find("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nplain " +
                      WideToUtf8(L"äöü")),
            std::string::npos);
  EXPECT_EQ(utf8.find("not used"), std::string::npos);
}

// Line breaks in addresses, names, subjects, header names and body lines never start a header of
// their own; lone CR or LF in a body become CR LF.
TEST(MimeMessageTest, NoHeaderInjection) {
  TMimeMessageData m;
  m.From = {L"Name\r\nBcc: evil@x", L"s@x>\r\nRCPT TO:<evil@x"};
  m.To = {{L"", L"t@x\r\nBcc: evil@x"}};
  m.Subject = L"Hi\r\nBcc: evil@x";
  m.ExtraHeaders = {{L"X-A\r\nBcc", L"v\nBcc: evil@x"}};
  m.Body = {L"one\rtwo\nthree"};
  const std::string msg = BuildMimeMessage(m);
  EXPECT_EQ(msg.find("\r\nBcc"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("\r\nRCPT"), std::string::npos) << msg;
  EXPECT_NE(msg.find("X-ABcc: "), std::string::npos) << msg;
  EXPECT_NE(msg.find("\r\n\r\none\r\ntwo\r\nthree\r\n"), std::string::npos) << msg;
  for (size_t i = 0; i < msg.size(); ++i) {
    if (msg[i] == '\n') {
      EXPECT_TRUE(i > 0 && msg[i - 1] == '\r') << i;
    }
    if (msg[i] == '\r') {
      EXPECT_TRUE(i + 1 < msg.size() && msg[i + 1] == '\n') << i;
    }
  }
  EXPECT_EQ(CleanAddress(L" a@b>\r\n<x "), L" a@bx ");
}

TEST(MailerTest, CramAnswers) {
  // RFC 2195's example, and the same exchange with SHA-1.
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  EXPECT_EQ(CramResponse(L"CRAM-MD5", L"tim", L"tanstaaftanstaaf", challenge), "tim b913a602c7eda7a495b4e6e7334d3890");
  EXPECT_EQ(CramResponse(L"CRAM-SHA1", L"tim", L"tanstaaftanstaaf", challenge),
            "tim 8cb10ed0a8b764ab0e05125dd6eaa295f19b5943");
}

TEST(MailerTest, CertificateNames) {
  TCertNames names;
  names.DnsNames = {L"mail.example.org", L"*.Example.NET"};
  names.IpAddresses = {std::string("\x7F\x00\x00\x01", 4)};
  names.CommonName = L"ignored.example.com";
  struct Case {
    const wchar_t* Host;
    bool Match;
  } cases[] = {{L"mail.example.org", true}, {L"MAIL.example.org.", true}, {L"smtp.example.net", true},
               {L"a.b.example.net", false}, {L"example.net", false},     {L"127.0.0.1", true},
               {L"127.0.0.2", false},       {L"ignored.example.com", false}, {L"", false}};
  for (const Case& c : cases) EXPECT_EQ(CertificateMatchesHost(names, c.Host), c.Match) << c.Host;
  TCertNames cnOnly;
  cnOnly.CommonName = L"smtp.example.com";
  EXPECT_TRUE(CertificateMatchesHost(cnOnly, L"smtp.example.com"));
  EXPECT_FALSE(CertificateMatchesHost(cnOnly, L"127.0.0.1"));
}

TEST(MailerTest, ServerTextIsBoundedAndPrintable) {
  struct Case {
    std::string Bytes;
    size_t Max;
    std::wstring Text;
  } cases[] = {
      {"550 User unknown", 40, L"550 User unknown"},
      {std::string("550 a\0b\x1B[31m\tc\x7F", 15), 40, L"550 a?b?[31m?c?"},
      {"550 \xC2\x85 next", 40, L"550 ? next"},                      // C1 control in UTF-8
      {"550 abcdefgh", 6, L"550 ab..."},
      {"12345\xF0\x9F\x98\x80", 6, L"12345..."},                   // no half of a surrogate pair
      {"12345\xF0\x9F\x98\x80", 7, L"12345\U0001F600"},
      {"550 \xFF", 40, L"550 \uFFFD"},                              // not UTF-8
      {std::string(100000, 'x'), 3, L"xxx..."},
      {"", 5, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerText(c.Bytes, c.Max), c.Text) << c.Bytes.substr(0, 20);
}

TEST(MailerTest, DefaultsAndHeaders) {
  TmMailer m;
  EXPECT_EQ(m.Port, 25);
  EXPECT_EQ(m.HeloName, L"Test");
  EXPECT_EQ(m.ContentType, TContentType::ctAscii);
  EXPECT_EQ(m.SecureTransfer(), TSecTransfer::stNone);
  EXPECT_FALSE(m.WriteLogFile);
  EXPECT_TRUE(m.Logname.ends_with(L"\\SmtpLog.txt"));
  EXPECT_FALSE(m.TlsAvailable());
  m.AddExtraHeader(L"Sender", L"a@x");
  m.AddExtraHeader(L"User-Agent", L"x");
  m.AddExtraHeader(L"sender", L"b@x");
  ASSERT_EQ(m.ExtraHeaders().size(), 2u);
  EXPECT_EQ(m.ExtraHeaders()[0].second, L"b@x");
  m.ClearExtraHeaders();
  EXPECT_TRUE(m.ExtraHeaders().empty());
}

// Without the three TLS files a secure mode fails at once, before any connection.
TEST(MailerTest, SecureModeWithoutClientFiles) {
  hvtest::TempDir dir;
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"harvaneroot.pem", "x"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"harvane.crt", "x"));
  for (const wchar_t* key : {L"harvane.key", L""}) {
    TmMailer m(dir.Path() + L"\\", L"harvaneroot.pem", L"harvane.crt", key, L"pw");
    EXPECT_FALSE(m.TlsAvailable());
    m.Host = L"192.0.2.1";  // would not answer
    m.Logname = dir / L"smtp.log";
    m.WriteLogFile = true;
    int connects = 0;
    m.OnConnected = [&](TmMailer&) { ++connects; };
    for (TSecTransfer mode : {TSecTransfer::stExplicit, TSecTransfer::stRequired, TSecTransfer::stImplicit}) {
      m.SetSecureTransfer(mode);
      EXPECT_FALSE(m.Send());
      ASSERT_EQ(m.ErrorList().size(), 1u);
      EXPECT_EQ(m.ErrorList()[0].ErrType, TSendErrorType::seNoSecure);
      EXPECT_EQ(m.ErrorList()[0].ErrMsg, L"Error creating SSL session.");
    }
    EXPECT_EQ(connects, 0);
    EXPECT_NE(hvtest::ReadBytes(dir / L"smtp.log").find("Error creating SSL session."), std::string::npos);
  }
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"harvane.key", "x"));
  EXPECT_TRUE(TmMailer(dir.Path() + L"\\", L"harvaneroot.pem", L"harvane.crt", L"harvane.key", L"pw").TlsAvailable());
}

TEST(MailerTest, NoServerOrBadPort) {
  struct Case {
    const wchar_t* Host;
    int Port;
    const wchar_t* Text;
  } cases[] = {{L"", 25, L"No SMTP server is given."}, {L"127.0.0.1", 0, L"Invalid port: 0"},
               {L"127.0.0.1", 70000, L"Invalid port: 70000"}};
  for (const Case& c : cases) {
    TmMailer m;
    m.Host = c.Host;
    m.Port = c.Port;
    EXPECT_FALSE(m.Send());
    ASSERT_EQ(m.ErrorList().size(), 1u);
    EXPECT_EQ(m.ErrorList()[0].ErrType, TSendErrorType::seSmtp);
    EXPECT_EQ(m.ErrorList()[0].ErrMsg, c.Text);
  }
}

TEST(MailerTest, UnreadableAttachmentFailsBeforeConnecting) {
  hvtest::TempDir dir;
  TmMailer m;
  m.Host = L"192.0.2.1";
  m.Attachments.AttachedFiles = {dir / L"missing.pdf"};
  bool connected = false;
  m.OnConnected = [&](TmMailer&) { connected = true; };
  EXPECT_FALSE(m.Send());
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_EQ(m.ErrorList()[0].ErrType, TSendErrorType::seUnknown);
  EXPECT_NE(m.ErrorList()[0].ErrMsg.find(L"missing.pdf"), std::wstring::npos);
  EXPECT_FALSE(connected);
  EXPECT_FALSE(m.SaveToFile(dir / L"out.eml"));
  m.Attachments.AttachedFiles.clear();
  EXPECT_FALSE(m.SaveToFile(dir / L"no such folder\\out.eml"));
  EXPECT_TRUE(m.SaveToFile(dir / L"out.eml"));
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// Client files that cannot serve fail with a clear error before any connection.
TEST(MailerTest, UnusableClientFiles) {
  hvtest::TempDir dir;
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"harvaneroot.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"harvane.crt", "not a certificate"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"harvane.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
  EXPECT_THROW(TClientCertificate(dir / L"harvane.crt", dir / L"harvane.key", L"pw"), ETlsError);
  TmMailer m(dir.Path() + L"\\", L"harvaneroot.pem", L"harvane.crt", L"harvane.key", L"pw");
  ASSERT_TRUE(m.TlsAvailable());
  m.Host = L"192.0.2.1";
  m.SetSecureTransfer(TSecTransfer::stImplicit);
  bool connected = false;
  m.OnConnected = [&](TmMailer&) { connected = true; };
  EXPECT_FALSE(m.Send());
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_EQ(m.ErrorList()[0].ErrType, TSendErrorType::seNoSecure);
  EXPECT_NE(m.ErrorList()[0].ErrMsg.find(L"harvane.crt"), std::wstring::npos);
  EXPECT_FALSE(connected);
}

}  // namespace
}  // namespace hv
