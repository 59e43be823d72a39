// The mailer's computing parts: MIME text, header words, attachment types, addresses, CRAM
// answers, certificate names; and what Send does before any connection. Sending to a real server
// is checked by tests/tools/smtp_peer.py.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/text/StringUtils.h"
#include "support/TestSupport.h"
#include "unattended/MimeMessage.h"
#include "unattended/SmtpSocket.h"
#include "unattended/mMailer10.h"

namespace hv {

void PrintTo(const TMailAddress& a, std::ostream* os) { *os << WideToUtf8(a.Name) << " <" << WideToUtf8(a.Address) << ">"; }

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

// The header lines of a message (up to its first blank line), without their CR LF.
std::vector<std::string> HeaderLines(const std::string& msg, size_t from = 0) {
  std::vector<std::string> r;
  for (size_t p = from;;) {
    size_t e = msg.find("\r\n", p);
    if (e == std::string::npos || e == p) return r;
    r.push_back(msg.substr(p, e - p));
    p = e + 2;
  }
}

// The value of a header field, unfolded.
std::string FieldValue(const std::string& msg, const std::string& name, size_t from = 0) {
  std::string r;
  bool in = false;
  for (const std::string& line : HeaderLines(msg, from)) {
    if (line[0] == ' ' || line[0] == '\t') {
      if (in) r += line;
    } else {
      if (in) break;
      in = line.starts_with(name + ": ");
      if (in) r = line.substr(name.size() + 2);
    }
  }
  return r;
}

TEST(MimeMessageTest, HeaderWords) {
  EXPECT_EQ(EncodeHeaderText(L"Plain subject"), "Plain subject");
  EXPECT_EQ(EncodeHeaderText(L"Bell\a and\r\n\tline"), "Bell andline");
  for (std::wstring text : {std::wstring(L"Grüße"), std::wstring(L"Prüfung ✓ ") + std::wstring(40, L'ä'),
                            std::wstring(L"\U0001F600 smile ") + std::wstring(30, L'x') + L"\U0001F600"}) {
    for (size_t used : {0u, 9u, 60u}) {
      std::string h = EncodeHeaderText(text, used);
      EXPECT_EQ(DecodeWords(h), WideToUtf8(text));
      for (size_t start = 0, end; start < h.size(); start = end + 1) {
        end = h.find(' ', start);
        if (end == std::string::npos) end = h.size();
        EXPECT_LE(end - start, start == 0 && used < 56 ? 76 - used : 75u) << h;
      }
    }
  }
}

// Long headers are folded before blanks into lines of at most 76 characters; a text that cannot
// be folded goes as encoded words. Unfolded and decoded, every value is the one given.
TEST(MimeMessageTest, LongHeadersFolded) {
  std::wstring words;
  for (int i = 0; i < 240; ++i) words += L"word ";
  words.pop_back();
  struct Case {
    std::wstring Subject;
    bool Encoded;
  } cases[] = {{words, false},
               {std::wstring(1200, L'x'), true},
               {std::wstring(600, L'ü') + L"\U0001F600" + std::wstring(300, L'€'), true},
               {L"short", false}};
  for (const Case& c : cases) {
    TMimeMessageData m;
    m.From = {L"Sender", L"s@x"};
    m.To = {{std::wstring(120, L'Ä'), L"t@x"}, {L"", L"u@x"}};
    m.Subject = c.Subject;
    m.ExtraHeaders = {{L"X-Long", words}};
    m.Attachments = {{std::wstring(150, L'ö') + L".txt", "text/plain", "x"},
                     {std::wstring(150, L'a') + L" b.bin", "application/octet-stream", "y"}};
    m.BoundarySeed = "seed";
    const std::string msg = BuildMimeMessage(m);
    for (size_t at = 0; at != std::string::npos; at = msg.find("\r\n--=_mixed_seed\r\n", at + 1))
      for (const std::string& line : HeaderLines(msg, at ? at + 18 : 0)) EXPECT_LE(line.size(), 76u) << line;
    const std::string subject = FieldValue(msg, "Subject");
    EXPECT_EQ(c.Encoded ? DecodeWords(subject) : subject, WideToUtf8(c.Subject));
    EXPECT_EQ(FieldValue(msg, "X-Long"), WideToUtf8(words));
    EXPECT_EQ(DecodeWords(FieldValue(msg, "To")), WideToUtf8(std::wstring(120, L'Ä')));
    EXPECT_NE(FieldValue(msg, "To").find("?= <t@x>, u@x"), std::string::npos);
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
  // After a quote that is never closed, the later recipients stay apart and the faulty item is
  // kept whole, to be refused by name.
  struct Case {
    const wchar_t* Text;
    std::vector<TMailAddress> List;
    const wchar_t* Faulty;
  } cases[] = {
      {L"a@x, \"Bob <b@x>, c@x, Dee <d@x>",
       {{L"", L"a@x"}, {L"", L"\"Bob <b@x>"}, {L"", L"c@x"}, {L"Dee", L"d@x"}},
       L"\"Bob <b@x>"},
      {L"a\"b@x,c@x", {{L"", L"a\"b@x"}, {L"", L"c@x"}}, L"a\"b@x"},
      {L"\"A, B\" <ab@x>, \"C <c@x>", {{L"A, B", L"ab@x"}, {L"", L"\"C <c@x>"}}, L"\"C <c@x>"},
      {L"\"q\"@x, \"", {{L"", L"\"q\"@x"}, {L"", L"\""}}, L"\""},
  };
  for (const Case& c : cases) {
    list = ParseAddressList(c.Text);
    EXPECT_EQ(list, c.List) << c.Text;
    for (const TMailAddress& a : list) EXPECT_EQ(HasUnmatchedQuote(a.Address), a.Address == c.Faulty) << a.Address;
  }
  // Inside quotes a backslash takes the next character: a comma or quote there belongs to the
  // name, which loses its quotes and those backslashes once.
  EXPECT_EQ(ParseAddressList(L"\"Joe \\\"JJ\\\" Doe\" <jj@x>, \"a\\\\b, \\\"c\" <c@x>,\"Al \\\"A\" <a@x>"),
            (std::vector<TMailAddress>{{L"Joe \"JJ\" Doe", L"jj@x"}, {L"a\\b, \"c", L"c@x"}, {L"Al \"A", L"a@x"}}));
  EXPECT_FALSE(HasUnmatchedQuote(L"\"Al \\\"A\" <a@x>"));
  EXPECT_TRUE(HasUnmatchedQuote(L"\"Al \\\" <a@x>"));
  EXPECT_TRUE(IsAsciiAddress(L"a@b.c"));
  EXPECT_FALSE(IsAsciiAddress(L"jürgen@b.c"));
}

// Send refuses a list with an unmatched quote before connecting, naming the item.
TEST(MailerTest, UnmatchedQuoteRefusedBeforeConnecting) {
  TmMailer m;
  m.Host = L"192.0.2.1";  // would not answer
  m.From = {L"", L"s@x"};
  bool connected = false;
  m.OnConnected = [&](TmMailer&) { connected = true; };
  for (const wchar_t* text : {L"a@x, \"Bob <b@x>, c@x", L"a\"b@x"}) {
    m.SetRecipients(text);
    EXPECT_FALSE(m.Send());
    EXPECT_EQ(m.ErrorList().size(), 1u) << text;
    if (m.ErrorList().empty()) continue;
    EXPECT_EQ(m.ErrorList()[0].ErrType, TSendErrorType::seUnknown);
    EXPECT_NE(m.ErrorList()[0].ErrMsg.find(std::wstring(text).find(L"Bob") != std::wstring::npos ? L": \"Bob <b@x>" : L": a\"b@x"),
              std::wstring::npos)
        << m.ErrorList()[0].ErrMsg;
  }
  m.SetRecipients(L"a@x");
  m.CCList = {{L"", L"\"c@x"}};
  EXPECT_FALSE(m.Send());
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_EQ(m.ErrorList()[0].ErrMsg, L"Unmatched quote in the mail address: \"c@x");
  EXPECT_FALSE(connected);
}

// Plain text that a reader would decode as encoded words is sent encoded, so that it reads as typed.
TEST(MimeMessageTest, EncodedWordLookalikesReadAsTyped) {
  const std::wstring word = L"=?UTF-8?B?QWRtaW4=?=";
  TMimeMessageData m;
  m.Subject = word + L" notice";
  m.From = {word, L"s@x"};
  m.Attachments = {{word + L".txt", "text/plain", "x"}};
  m.BoundarySeed = "seed";
  const std::string msg = BuildMimeMessage(m);
  EXPECT_EQ(DecodeWords(FieldValue(msg, "Subject")), WideToUtf8(m.Subject));
  EXPECT_EQ(DecodeWords(FieldValue(msg, "From")), WideToUtf8(word));
  EXPECT_NE(msg.find("filename*=utf-8''%3D%3FUTF-8%3FB%3FQWRtaW4%3D%3F%3D.txt"), std::string::npos) << msg;
  EXPECT_EQ(DecodeWords(EncodeHeaderText(L"Rate =? 5 ?= 6")), "Rate =? 5 ?= 6");
  EXPECT_EQ(EncodeHeaderText(L"Rate ?= 5 =? 6"), "Rate ?= 5 =? 6");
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

  // A line too long for 8bit sends the text as base64.
  m.Body = {L"short", std::wstring(1500, L'ü')};
  utf8 = BuildMimeMessage(m);
  const std::string cte = "Content-Transfer-Encoding: base64\r\n\r\n";
  const size_t body = utf8.find(cte);
  ASSERT_NE(body, std::string::npos) << utf8;
  EXPECT_EQ(Base64Decode(utf8.substr(body + cte.size())), WideToUtf8(L"short\r\n" + std::wstring(1500, L'ü') + L"\r\n"));
}

// Line breaks in addresses, names, subjects, header names and body lines never start a header of
// their own; lone CR or LF in a body become CR LF.
TEST(MimeMessageTest, NoHeaderInjection) {
  TMimeMessageData m;
  m.From = {L"Name\r\nBcc: evil@x", L"s@x>\r\nRCPT TO:<evil@x"};
  m.To = {{L"", L"t@x\r\nBcc: evil@x"}};
  m.Subject = L"Hi\r\nBcc: evil@x";
  m.ExtraHeaders = {{L"X-A\r\nBcc", L"v\nBcc: evil@x"}, {L"X-B", L"ä\r\n\a\x85\tz"}};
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
  // Control characters are removed, also inside encoded words.
  EXPECT_EQ(FieldValue(msg, "Subject"), "HiBcc: evil@x");
  EXPECT_TRUE(FieldValue(msg, "From").starts_with("\"NameBcc: evil@x\" <")) << msg;
  EXPECT_EQ(DecodeWords(FieldValue(msg, "X-B")), WideToUtf8(L"äz"));
  EXPECT_EQ(CleanAddress(L" a@b>\r\n<x\x85 "), L" a@bx ");
}

// A content type with line breaks (given after "|" or from the registry) never writes lines of
// its own into the part's headers; the part keeps its three fields.
TEST(MimeMessageTest, ControlCharactersInContentType) {
  for (const wchar_t* given : {L"text/plain\r\nX-Evil: 1", L"text/plain\r\n\r\ninjected body", L"x-a\nX-Evil: 1",
                               L"image/png\rX-Evil", std::wstring(L"text/plain\0X-Evil", 17).c_str()}) {
    TMimeMessageData m;
    m.Attachments = {{L"a.txt", ResolveAttachmentType(given, L""), "data"}};
    m.Attachments.push_back({L"b.txt", ResolveAttachmentType(L"", given), "data"});
    m.Attachments.push_back({L"c.txt", WideToUtf8(given), "data"});  // a type set directly
    m.BoundarySeed = "seed";
    const std::string msg = BuildMimeMessage(m);
    for (size_t at = msg.find("\r\n--=_mixed_seed\r\n", msg.find("text/plain; charset=iso")); at != std::string::npos;
         at = msg.find("\r\n--=_mixed_seed\r\n", at + 1)) {
      std::vector<std::string> lines;
      for (const std::string& l : HeaderLines(msg, at + 18))
        if (l[0] != ' ') lines.push_back(l.substr(0, l.find(':')));
      EXPECT_EQ(lines, (std::vector<std::string>{"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}))
          << msg;
    }
    EXPECT_EQ(msg.find("\r\nX-Evil"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("\r\ninjected"), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\0'), std::string::npos);
  }
}

// The registry's content type of an extension passes through the same gate.
TEST(MailerTest, RegistryContentTypeWithLineBreaks) {
  const wchar_t* kKey = L".hvi24test";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
  const wchar_t type[] = L"text/x-test\r\n\r\ninjected body";
  RegSetValueExW(key, L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type), sizeof type);
  RegCloseKey(key);
  hvtest::TempDir dir;
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"file.hvi24test", "data"));
  TmMailer m;
  m.Attachments.AttachedFiles = {dir / L"file.hvi24test"};
  const bool saved = m.SaveToFile(dir / L"out.eml");
  RegDeleteKeyW(HKEY_CLASSES_ROOT, kKey);
  ASSERT_TRUE(saved);
  const std::string msg = hvtest::ReadBytes(dir / L"out.eml");
  EXPECT_NE(msg.find("Content-Type: text/x-testinjected body; name=\"file.hvi24test\"\r\n"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("\r\ninjected"), std::string::npos) << msg;
}

// A display name beside an address is encoded alone, so that the address stays readable; also
// when "Name <address>" is given as the address or as the value of an address header.
TEST(MimeMessageTest, DisplayNamesEncodedAlone) {
  const std::string name = WideToUtf8(L"Jürgen Müller");
  TMimeMessageData m;
  m.From = {L"", L"Jürgen Müller <jm@example.com>"};
  m.ExtraHeaders = {{L"Reply-To", L"Jürgen Müller <jm@example.com>"},
                    {L"Sender", L"\"Jürgen Müller\" <jm@example.com>, other@example.com"},
                    {L"X-Note", L"Jürgen Müller <jm@example.com>"}};
  std::string msg = BuildMimeMessage(m);
  for (const char* field : {"From", "Reply-To", "Sender"}) {
    const std::string v = FieldValue(msg, field);
    EXPECT_EQ(DecodeWords(v), name) << field;
    EXPECT_TRUE(v.starts_with("=?UTF-8?B?")) << v;
    EXPECT_NE(v.find("?= <jm@example.com>"), std::string::npos) << v;
  }
  EXPECT_TRUE(FieldValue(msg, "Sender").ends_with(">, other@example.com"));
  EXPECT_EQ(DecodeWords(FieldValue(msg, "X-Note")), WideToUtf8(L"Jürgen Müller <jm@example.com>"));
  m.From = {L"Jürgen Müller", L"jm@example.com"};
  EXPECT_EQ(FieldValue(BuildMimeMessage(m), "From"), FieldValue(msg, "From"));
  m.From = {L"Harvane", L"Jürgen Müller <jm@example.com>"};
  EXPECT_EQ(FieldValue(BuildMimeMessage(m), "From"), "Harvane <jm@example.com>");
}

// Text attachments go 8bit only where that keeps every byte; else base64. Either way the part
// decodes to the file's bytes, and text that is not ASCII names its charset.
TEST(MimeMessageTest, TextAttachmentEncodings) {
  struct Case {
    std::string Data;
    const char* Type;
    const char* Encoding;
    const char* Given = "text/plain";
  } cases[] = {
      {"one\r\ntwo\r\n", "text/plain", "8bit"},
      {"no line end", "text/plain", "8bit"},
      {"", "text/plain", "8bit"},
      {"Gr\xFC\xDF\x65\r\n", "text/plain; charset=windows-1252", "8bit"},
      {WideToUtf8(L"Grüße ✓\r\n"), "text/plain; charset=utf-8", "8bit"},
      {std::string("\xFF\xFEG\0r\0\r\0\n\0", 10), "text/plain; charset=utf-16", "base64"},
      {std::string(998, 'x') + "\r\n", "text/plain", "8bit"},
      {std::string(999, 'x') + "\r\nend", "text/plain", "base64"},
      {"end\r\n" + std::string(3000, 'x'), "text/plain", "base64"},
      {std::string("nul\0byte\r\n", 10), "text/plain", "base64"},
      {"bare\rcr\r\n", "text/plain", "base64"},
      {"bare\nlf\r\n", "text/plain", "base64"},
      {"ends in cr\r", "text/plain", "base64"},
      {"\xE4\n", "text/plain; charset=us-ascii", "base64", "text/plain; charset=us-ascii"},
      {"\xE4\r\n", "text/csv", "base64", "text/csv"},
  };
  for (const Case& c : cases) {
    TMimeMessageData m;
    m.AnsiCharset = "windows-1252";
    m.Attachments = {{L"a.log", c.Given, c.Data}};
    m.BoundarySeed = "seed";
    const std::string msg = BuildMimeMessage(m);
    const size_t part = msg.find("\r\n--=_mixed_seed\r\n", msg.find("charset=iso-8859-1")) + 18;
    EXPECT_EQ(FieldValue(msg, "Content-Type", part), std::string(c.Type) + "; name=\"a.log\"");
    EXPECT_EQ(FieldValue(msg, "Content-Transfer-Encoding", part), c.Encoding) << c.Type << " " << c.Data.size();
    const size_t body = msg.find("\r\n\r\n", part) + 4;
    const std::string raw = msg.substr(body, msg.find("\r\n--=_mixed_seed--", body) - body);
    EXPECT_EQ(std::string_view(c.Encoding) == "8bit" ? raw : Base64Decode(raw), c.Data) << c.Type;
    for (size_t p = 0, e; (e = msg.find("\r\n", p)) != std::string::npos; p = e + 2) EXPECT_LE(e - p, 998u);
  }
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
      EXPECT_EQ(m.ErrorList().size(), 1u) << static_cast<int>(mode);
      if (m.ErrorList().empty()) continue;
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
    EXPECT_EQ(m.ErrorList().size(), 1u) << c.Text;
    if (m.ErrorList().empty()) continue;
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
