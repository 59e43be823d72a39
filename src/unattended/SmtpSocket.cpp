/*
 * Carries the bytes of a mail session over a TCP connection, optionally wrapped in TLS through
 * Schannel, and loads a client certificate with its RSA key from PEM files. TSocketStream connects
 * with non-blocking sockets and bounds every wait by a time-out and two optional absolute
 * deadlines through WaitTime, raising ESocketError or ETlsError on failure. Incoming bytes pass
 * from RawRecv through FillPlain, which decrypts once StartTls has succeeded, into FPlain, from
 * which ReadLine takes lines; Write encrypts in record-sized chunks before RawSend. StartTls must
 * run after the plain exchange that agreed to TLS and before anything more is read. When asked, it
 * checks the server certificate against a PEM root file and the host name. TClientCertificate
 * imports the key into a freshly named key container tied to the certificate and deletes that
 * container on Release.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include "unattended/SmtpSocket.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/os/FileUtils.h"
#include "base/text/StringUtils.h"
#include "unattended/MimeMessage.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// FSocket is kept as uintptr_t, so this is the "no connection" value that Connected, Close and the
// raw calls test for.
constexpr uintptr_t kNoSocket = static_cast<uintptr_t>(INVALID_SOCKET);

// Winsock is started once per process, on the first Connect, and is never cleaned up here.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Both raisers build "what: system text", turning the Winsock or SSPI code into readable text.
[[noreturn]] void RaiseSocket(std::wstring_view what, int code) {
  throw ESocketError(std::wstring(what) + L": " + SystemErrorText(static_cast<uint32_t>(code)));
}

[[noreturn]] void RaiseTls(std::wstring_view what, SECURITY_STATUS status) {
  throw ETlsError(std::wstring(what) + L": " + SystemErrorText(static_cast<uint32_t>(status)));
}

// Waits until the socket can be read (or written); false on time-out.
bool WaitFor(SOCKET s, bool write, uint32_t timeoutMs) {
  // The socket also goes into the error set because Winsock reports a failed non-blocking connect
  // there and not as writable. Without it, a refused connect would wait out the whole time-out.
  fd_set set, errors;
  FD_ZERO(&set);
  FD_SET(s, &set);
  FD_ZERO(&errors);
  FD_SET(s, &errors);
  // Milliseconds are split into seconds and microseconds; 2500 ms gives {2, 500000}.
  timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  // The first argument of select is ignored on Windows. Any signalled set counts as ready, so a
  // caller that just connected must still read SO_ERROR to tell success from failure.
  int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
  if (n == SOCKET_ERROR) RaiseSocket(_(L"Socket error"), WSAGetLastError());
  return n > 0;
}

// The deleters let unique_ptr release certificate contexts, stores and chains on every path,
// including the exceptions raised during verification.
struct TCertFree {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
using TCertPtr = std::unique_ptr<const CERT_CONTEXT, TCertFree>;
struct TStoreClose {
  void operator()(void* s) const { CertCloseStore(s, 0); }
};
using TStorePtr = std::unique_ptr<void, TStoreClose>;
struct TChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};

// The certificates of a PEM file in a memory store; empty when the file holds none.
TStorePtr LoadPemStore(const std::wstring& fileName, int& count) {
  // An unreadable file is not an error here: the empty store comes back with count 0, and
  // VerifyServerCertificate turns that into its own message naming the file.
  count = 0;
  TStorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  std::string text;
  try {
    text = ReadFileBytes(fileName);
  } catch (const Exception&) {
    return store;
  }
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
  // Each round takes one BEGIN/END pair and then moves pos past the END, so certificates are read
  // in file order. A BEGIN with no END after it stops the scan.
  for (size_t pos = text.find(kBegin); pos != std::string::npos; pos = text.find(kBegin, pos)) {
    size_t end = text.find(kEnd, pos);
    if (end == std::string::npos) break;
    end += kEnd.size();
    std::string block = text.substr(pos, end - pos);
    pos = end;
    DWORD size = 0;
    // The first call only asks for the decoded size and the second fills der. A block that does
    // not decode is skipped, and only successfully added certificates are counted.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                         nullptr))
      ++count;
  }
  return store;
}

bool StoreHolds(HCERTSTORE store, const CERT_CONTEXT* cert) {
  // CertEnumCertificatesInStore frees the previous context on each step, so only a context kept
  // past the loop needs freeing. That is why the match case frees c before returning.
  for (const CERT_CONTEXT* c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;) {
    // Certificates are compared by their whole DER encoding, byte for byte.
    if (c->cbCertEncoded == cert->cbCertEncoded &&
        std::memcmp(c->pbCertEncoded, cert->pbCertEncoded, c->cbCertEncoded) == 0) {
      CertFreeCertificateContext(c);
      return true;
    }
  }
  return false;
}

TCertNames ReadCertNames(const CERT_CONTEXT* cert) {
  TCertNames names;
  const CERT_INFO* info = cert->pCertInfo;
  // Names come from the subject alternative name extension: DNS names as text and IP addresses as
  // their raw bytes (4 for IPv4), which is the form ParseIpv4 produces for comparison.
  if (const CERT_EXTENSION* ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)) {
    CERT_ALT_NAME_INFO* alt = nullptr;
    DWORD size = 0;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                            CRYPT_DECODE_ALLOC_FLAG, nullptr, &alt, &size)) {
      for (DWORD i = 0; i < alt->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& e = alt->rgAltEntry[i];
        if (e.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && e.pwszDNSName)
          names.DnsNames.emplace_back(e.pwszDNSName);
        else if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
          names.IpAddresses.emplace_back(reinterpret_cast<const char*>(e.IPAddress.pbData), e.IPAddress.cbData);
      }
      // CRYPT_DECODE_ALLOC_FLAG made the decoder allocate alt with LocalAlloc, so it is released
      // with LocalFree.
      LocalFree(alt);
    }
  }
  wchar_t cn[256] = {};
  // The count returned includes the terminating null, so 1 means an empty common name and only a
  // longer result is kept.
  if (CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn,
                         static_cast<DWORD>(std::size(cn))) > 1)
    names.CommonName = cn;
  return names;
}

// False when the certificate names its usages and server authentication is not among them.
bool AllowsServerAuth(const CERT_CONTEXT* cert) {
  const CERT_INFO* info = cert->pCertInfo;
  const CERT_EXTENSION* ext = CertFindExtension(szOID_ENHANCED_KEY_USAGE, info->cExtension, info->rgExtension);
  // A certificate without an enhanced key usage extension is treated as usable for any purpose. An
  // extension that cannot be decoded counts as not allowing server authentication.
  if (!ext) return true;
  CERT_ENHKEY_USAGE* usage = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, ext->Value.pbData, ext->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &usage, &size))
    return false;
  bool found = false;
  for (DWORD i = 0; i < usage->cUsageIdentifier && !found; ++i)
    found = std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0;
  LocalFree(usage);
  return found;
}

// The first line of what the server sent, without its line end, for a message.
std::wstring FirstLineText(std::string_view data) {
  // Only the first line is kept, and ServerText limits it to 80 characters with control characters
  // masked, so a hostile reply cannot flood or garble the message.
  data = data.substr(0, data.find('\n'));
  if (data.ends_with('\r')) data.remove_suffix(1);
  return ServerText(data, 80);
}

// Raises ETlsError when data, received where a TLS record begins, is no TLS record (content type
// 20..23, version 3.x): a plain server, or plain text slipped in.
void CheckTlsRecord(std::string_view data) {
  // An empty buffer is accepted, since the caller reads first and checks again on the next round.
  if (data.empty()) return;
  const uint8_t type = static_cast<uint8_t>(data[0]);
  // With a single byte buffered, only the content type can be checked; the version byte is tested
  // once a second byte has arrived.
  if (type >= 20 && type <= 23 && (data.size() < 2 || data[1] == 3)) return;
  throw ETlsError(SafeFormat(_(L"The server did not answer in TLS; it sent: \"%s\""),
                             FirstLineText(data)));
}

// Raises ETlsError unless the chain ends in a root of the file and names the host.
void VerifyServerCertificate(const CERT_CONTEXT* cert, const TTlsOptions& options) {
  int rootCount = 0;
  // The roots come only from options.RootFile, so a server is trusted only if its chain reaches
  // one of those certificates, whatever the system store holds.
  TStorePtr roots = LoadPemStore(options.RootFile, rootCount);
  if (rootCount == 0)
    throw ETlsError(SafeFormat(_(L"No root certificate could be read from \"%s\"."), options.RootFile));
  TStorePtr all(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  CertAddStoreToCollection(all.get(), roots.get(), 0, 0);
  // The intermediates the server sent during the handshake live in the certificate's own store.
  // Adding them to the collection lets the chain engine build through them.
  if (cert->hCertStore) CertAddStoreToCollection(all.get(), cert->hCertStore, 0, 0);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  const CERT_CHAIN_CONTEXT* raw = nullptr;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, all.get(), &para, 0, nullptr, &raw))
    RaiseTls(_(L"The server certificate could not be checked"), static_cast<SECURITY_STATUS>(GetLastError()));
  std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree> chain(raw);
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  // Validity-time errors are reported on their own before the trust check, so an expired
  // certificate gets a clearer message.
  if (errors & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED))
    throw ETlsError(_(L"The server certificate has expired or is not yet valid."));
  bool anchored = false;
  if (chain->cChain > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // The chain is anchored when any of its elements, not only the top one, equals a certificate
    // from the root file. A root file may therefore hold an intermediate.
    for (DWORD i = 0; i < simple->cElement && !anchored; ++i)
      anchored = StoreHolds(roots.get(), simple->rgpElement[i]->pCertContext);
  }
  // These statuses are expected when the anchor is a file root unknown to the system or when
  // revocation cannot be checked, so they alone do not reject the chain. Any other error flag
  // does.
  const DWORD ignored = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                        CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_PARTIAL_CHAIN;
  if (!anchored || (errors & ~ignored) != 0)
    throw ETlsError(SafeFormat(_(L"The server certificate was not issued by a trusted root of \"%s\"."),
                               options.RootFile));
  if (!AllowsServerAuth(cert))
    throw ETlsError(_(L"The server certificate is not meant for server authentication."));
  // The host check comes last, after trust and usage, and uses CertificateMatchesHost on the names
  // read from the leaf certificate.
  if (!CertificateMatchesHost(ReadCertNames(cert), options.HostName))
    throw ETlsError(SafeFormat(_(L"The server certificate is not valid for the host \"%s\"."), options.HostName));
}

bool ParseIpv4(std::wstring_view s, std::string& bytes) {
  bytes.clear();
  int value = -1, parts = 0;
  // The loop runs one step past the end so that the last part is closed as if a dot followed it.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == L'.') {
      // value < 0 means the part had no digits. For example "1..2.3" fails at the empty part, and
      // a fifth part fails the count.
      if (value < 0 || ++parts > 4) return false;
      bytes.push_back(static_cast<char>(value));
      value = -1;
    } else if (s[i] >= L'0' && s[i] <= L'9') {
      value = (value < 0 ? 0 : value * 10) + (s[i] - L'0');
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 4;
}

bool DnsNameMatches(std::wstring pattern, std::wstring host) {
  pattern = AnsiLowerCase(pattern);
  host = AnsiLowerCase(host);
  // A trailing dot is dropped from the host only, so "mail.test." matches the name "mail.test".
  if (!host.empty() && host.back() == L'.') host.pop_back();
  // A wildcard covers exactly one leading label. "*.mail.test" against "a.mail.test" compares
  // ".mail.test" with ".mail.test" and matches, but "a.b.mail.test" yields ".b.mail.test" and does
  // not. dot > 0 rejects a host that begins with a dot.
  if (pattern.starts_with(L"*.")) {
    size_t dot = host.find(L'.');
    return dot != std::wstring::npos && dot > 0 && host.substr(dot) == pattern.substr(1);
  }
  return pattern == host;
}

}  // namespace

std::wstring ServerText(std::string_view bytes, size_t maxChars) {
  // Four bytes at most per character: decoding more could not change what is kept.
  std::wstring text = Utf8ToWide(bytes.substr(0, std::min(bytes.size(), maxChars * 4 + 4)));
  for (wchar_t& c : text)
    if (c < 32 || (c >= 0x7F && c < 0xA0)) c = L'?';
  // The text is returned whole only when neither the characters nor the raw bytes went past the
  // limit. Otherwise it is cut and marked with "...".
  if (text.size() <= maxChars && bytes.size() <= maxChars * 4 + 4) return text;
  size_t cut = std::min(maxChars, text.size());
  // A cut that would leave the high half of a surrogate pair drops it too, so no broken character
  // remains before "...".
  if (cut > 0 && IS_HIGH_SURROGATE(text[cut - 1])) --cut;
  text.resize(cut);
  return text + L"...";
}

bool CertificateMatchesHost(const TCertNames& names, std::wstring_view host) {
  if (host.empty()) return false;
  // A host written as an IPv4 address is matched only against IP address entries, never against
  // DNS names or the common name. Other hosts, including IPv6 literals, go on to the name checks.
  if (std::string ip; ParseIpv4(host, ip))
    return std::find(names.IpAddresses.begin(), names.IpAddresses.end(), ip) != names.IpAddresses.end();
  // When the certificate lists any DNS names, the common name is ignored. It is used only as a
  // fallback when there are none.
  if (!names.DnsNames.empty())
    return std::any_of(names.DnsNames.begin(), names.DnsNames.end(),
                       [&](const std::wstring& n) { return DnsNameMatches(n, std::wstring(host)); });
  return !names.CommonName.empty() && DnsNameMatches(names.CommonName, std::wstring(host));
}

struct TSocketStream::TTls {
  CredHandle Cred{};
  CtxtHandle Ctx{};
  // These flags record which SSPI handles exist, so the destructor frees only those. A handshake
  // that fails halfway therefore releases exactly what it acquired.
  bool HaveCred = false, HaveCtx = false;
  SecPkgContext_StreamSizes Sizes{};
  // The bytes after the last complete TLS record are kept here until more data completes it for
  // DecryptMessage.
  std::string Cipher;  // received encrypted bytes not yet decrypted

  ~TTls() {
    if (HaveCtx) DeleteSecurityContext(&Ctx);
    if (HaveCred) FreeCredentialsHandle(&Cred);
  }
};

TSocketStream::TSocketStream() : FSocket(kNoSocket) {}

TSocketStream::~TSocketStream() { Close(); }

bool TSocketStream::Connected() const { return FSocket != kNoSocket; }

void TSocketStream::Connect(std::wstring_view host, uint16_t port, uint32_t timeoutMs) {
  // Any previous connection, with its TLS state and buffered text, is dropped before a new one is
  // made.
  Close();
  StartWinsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  const std::wstring hostName(host), service = std::to_wstring(port);
  // For name lookup failures GetAddrInfoW returns its error code directly, and that code is what
  // the message shows.
  if (int rc = GetAddrInfoW(hostName.c_str(), service.c_str(), &hints, &found); rc != 0)
    RaiseSocket(SafeFormat(_(L"The server \"%s\" was not found"), hostName), rc);
  const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> list(found, &FreeAddrInfoW);
  // lastError starts as "refused" and changes only when an attempt reports a real error. A timeout
  // with it unchanged is therefore reported as a timeout rather than a refusal.
  int lastError = WSAECONNREFUSED;
  bool timedOut = false;
  TBound bound = TBound::bTimeout;
  // Every resolved address is tried in order until one connects. Each attempt gets its own wait
  // from WaitTime, which raises at once if a deadline has already passed.
  for (ADDRINFOW* a = list.get(); a && FSocket == kNoSocket; a = a->ai_next) {
    const uint32_t wait = WaitTime(timeoutMs, bound);
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      lastError = WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    // Non-blocking mode lets connect return at once, so the wait can be bounded by select instead
    // of the system's long connect time-out.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool ok = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
      bool ready = false;
      try {
        ready = WaitFor(s, true, wait);
      } catch (...) {
        closesocket(s);
        throw;
      }
      if (!ready) {
        timedOut = true;
      } else {
        int err = 0, len = sizeof err;
        // After the socket turns writable or errored, SO_ERROR tells whether the connection
        // actually succeeded, and its value becomes the error reported if every address fails.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        ok = err == 0;
        if (!ok) lastError = err;
      }
    } else if (!ok) {
      lastError = WSAGetLastError();
    }
    if (ok) {
      // It stays non-blocking: no send waits past the deadlines for a server that stopped reading.
      FSocket = static_cast<uintptr_t>(s);
    } else {
      closesocket(s);
    }
  }
  if (FSocket == kNoSocket) {
    // bound describes the last attempt only. If the send deadline cut it short, the deadline
    // message is raised instead of a connection error.
    if (timedOut && bound == TBound::bSend) RaiseDeadline(bound);
    const std::wstring where = hostName + L":" + service;
    if (timedOut && lastError == WSAECONNREFUSED)
      throw ESocketError(SafeFormat(_(L"Connecting to %s timed out."), where));
    RaiseSocket(SafeFormat(_(L"Could not connect to %s"), where), lastError);
  }
}

void TSocketStream::SetDeadline(uint32_t ms) {
  FDeadlineMs = ms;
  // Deadlines are absolute tick counts. The length in milliseconds is kept only for the wording in
  // RaiseDeadline.
  FDeadline = GetTickCount64() + ms;
}

void TSocketStream::SetSendDeadline(uint32_t ms) {
  FSendDeadlineMs = ms;
  FSendDeadline = GetTickCount64() + ms;
}

void TSocketStream::RaiseDeadline(TBound bound) const {
  if (bound == TBound::bSend)
    throw ESocketError(SafeFormat(_(L"Sending the mail took longer than %u seconds and was stopped."),
                                  static_cast<unsigned>(FSendDeadlineMs / 1000)));
  throw ESocketError(SafeFormat(_(L"The server did not complete its answer within %u seconds."),
                                static_cast<unsigned>(FDeadlineMs / 1000)));
}

uint32_t TSocketStream::WaitTime(uint32_t timeoutMs, TBound& bound) const {
  bound = TBound::bTimeout;
  uint64_t wait = timeoutMs;
  const uint64_t now = GetTickCount64();
  // The wait is the smallest of the time-out and the time left on each set deadline, and bound
  // names whichever limited it. For example, a 30000 ms time-out with 5000 ms left on the send
  // deadline gives 5000 ms and bSend.
  for (auto [deadline, kind] : {std::pair{FSendDeadline, TBound::bSend}, std::pair{FDeadline, TBound::bReply}}) {
    // A deadline of 0 means unset and does not limit anything.
    if (deadline == 0) continue;
    // A deadline already passed raises at once, so no call starts a wait that could not finish in
    // time.
    if (now >= deadline) RaiseDeadline(kind);
    if (deadline - now < wait) {
      wait = deadline - now;
      bound = kind;
    }
  }
  return static_cast<uint32_t>(wait);
}

size_t TSocketStream::RawRecv(char* buffer, size_t size) {
  if (FSocket == kNoSocket) throw ESocketError(_(L"The connection is closed."));
  SOCKET s = static_cast<SOCKET>(FSocket);
  for (;;) {
    TBound bound;
    // When the wait ends, bound tells whether the plain time-out or a deadline ran out, and so
    // which message is raised.
    if (!WaitFor(s, false, WaitTime(FReadTimeout, bound))) {
      if (bound != TBound::bTimeout) RaiseDeadline(bound);
      throw ESocketError(_(L"Read timed out."));
    }
    // Each recv is capped at 1 MiB so the length fits the int that recv takes.
    int n = recv(s, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
    // A zero-byte recv means the peer closed the connection in order, which is an error here
    // because a reply was expected.
    if (n == 0) throw ESocketError(_(L"The server closed the connection."));
    if (n > 0) return static_cast<size_t>(n);
    // WSAEWOULDBLOCK after select reported readable is retried with a new wait, not treated as
    // failure.
    if (WSAGetLastError() != WSAEWOULDBLOCK) RaiseSocket(_(L"Socket error"), WSAGetLastError());
  }
}

void TSocketStream::RawSend(const char* data, size_t size) {
  if (FSocket == kNoSocket) throw ESocketError(_(L"The connection is closed."));
  SOCKET s = static_cast<SOCKET>(FSocket);
  while (size > 0) {
    TBound bound;
    // Sends wait for writability under the same time-out and deadlines as reads, because the
    // socket stays non-blocking after Connect.
    if (!WaitFor(s, true, WaitTime(FReadTimeout, bound))) {
      if (bound != TBound::bTimeout) RaiseDeadline(bound);
      throw ESocketError(_(L"Write timed out."));
    }
    int n = send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
    if (n == SOCKET_ERROR) {
      // The socket may accept only part of the data, or none of it, so the loop resends the rest
      // after waiting again.
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      RaiseSocket(_(L"Socket error"), WSAGetLastError());
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void TSocketStream::StartTls(const TTlsOptions& options) {
  // The server speaks no more in clear once it agreed to TLS: what it sent after that is injected.
  if (!FPlain.empty())
    throw ETlsError(SafeFormat(_(L"The server sent plain text after agreeing to TLS: \"%s\""),
                               FirstLineText(FPlain)));
  // The TLS state is built in a local holder and moved into FTls only at the end. If any step
  // throws, the stream stays plain and the holder's destructor frees the handles.
  auto tls = std::make_unique<TTls>();
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT;
  // Manual validation leaves the server certificate unchecked by Schannel; it is checked below by
  // VerifyServerCertificate when options.VerifyServer is set. No default credentials stops a
  // client certificate from being chosen automatically.
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  PCCERT_CONTEXT client = options.ClientCert ? static_cast<PCCERT_CONTEXT>(options.ClientCert->Context()) : nullptr;
  if (client) {
    cred.cCreds = 1;
    cred.paCred = &client;
  }
  TimeStamp expiry;
  SECURITY_STATUS st = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                 nullptr, &cred, nullptr, nullptr, &tls->Cred, &expiry);
  if (st != SEC_E_OK) RaiseTls(_(L"Error creating SSL session."), st);
  tls->HaveCred = true;

  const DWORD request = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                        ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
  // The host name goes to Schannel as the target, so it is also sent in the handshake. The copy
  // exists because the call takes a non-const pointer.
  std::wstring target = options.HostName;
  std::string in;
  bool first = true;
  for (;;) {
    // Each round first checks that the buffered reply still begins like a TLS record, so a server
    // answering in plain text fails with its own words instead of an SSPI code.
    CheckTlsRecord(in);
    SecBuffer inBufs[2] = {{static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBufs};
    SecBuffer outBuf{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuf};
    DWORD flags = 0;
    // After the first call, a round with nothing buffered reads from the socket before calling
    // Schannel again.
    if (!first && in.empty()) {
      char buf[16384];
      in.append(buf, RawRecv(buf, sizeof buf));
      continue;
    }
    // The first call has no input and creates the context into tls->Ctx. Later calls continue that
    // context with the bytes received so far.
    st = InitializeSecurityContextW(&tls->Cred, first ? nullptr : &tls->Ctx, target.data(), request, 0, 0,
                                    first ? nullptr : &inDesc, 0, first ? &tls->Ctx : nullptr, &outDesc, &flags,
                                    &expiry);
    const bool wasFirst = first;
    if (first) {
      // HaveCtx is set as soon as a context exists, so it is deleted even if the handshake later
      // fails.
      if (st == SEC_I_CONTINUE_NEEDED || st == SEC_E_OK) tls->HaveCtx = true;
      first = false;
    }
    if (outBuf.cbBuffer > 0 && outBuf.pvBuffer) {
      // The token is copied and its SSPI buffer freed before sending, so an exception from RawSend
      // cannot leak the buffer.
      std::string token(static_cast<const char*>(outBuf.pvBuffer), outBuf.cbBuffer);
      FreeContextBuffer(outBuf.pvBuffer);
      RawSend(token.data(), token.size());
    }
    if (wasFirst) {
      // The opening call must ask to continue. Anything else, even SEC_E_OK, means the handshake
      // cannot proceed.
      if (st != SEC_I_CONTINUE_NEEDED) RaiseTls(_(L"The TLS handshake failed"), st);
      continue;
    }
    // Schannel needs more of the current record: more bytes are appended and the same buffer is
    // offered again.
    if (st == SEC_E_INCOMPLETE_MESSAGE) {
      char buf[16384];
      in.append(buf, RawRecv(buf, sizeof buf));
      continue;
    }
    if (st == SEC_I_INCOMPLETE_CREDENTIALS) continue;  // the server asked for a certificate: go on without
    if (st != SEC_E_OK && st != SEC_I_CONTINUE_NEEDED) RaiseTls(_(L"The TLS handshake failed"), st);
    // SECBUFFER_EXTRA marks bytes Schannel did not use, the start of the server's next record.
    // They are kept at the front of in for the next round, or after the handshake.
    if (inBufs[1].BufferType == SECBUFFER_EXTRA && inBufs[1].cbBuffer > 0)
      in = in.substr(in.size() - inBufs[1].cbBuffer);
    else
      in.clear();
    if (st == SEC_E_OK) break;
  }
  // Bytes that arrived together with the end of the handshake become the first ciphertext, so
  // FillPlain decrypts them before reading again.
  tls->Cipher = std::move(in);
  // The stream sizes give the header, trailer and largest message length that Write needs to build
  // records.
  st = QueryContextAttributesW(&tls->Ctx, SECPKG_ATTR_STREAM_SIZES, &tls->Sizes);
  if (st != SEC_E_OK) RaiseTls(_(L"The TLS handshake failed"), st);
  if (options.VerifyServer) {
    const CERT_CONTEXT* remote = nullptr;
    st = QueryContextAttributesW(&tls->Ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
    if (st != SEC_E_OK || !remote) throw ETlsError(_(L"The server sent no certificate."));
    // The holder frees the remote certificate context after verification, including when
    // verification throws.
    TCertPtr holder(remote);
    VerifyServerCertificate(remote, options);
  }
  FTls = std::move(tls);
}

void TSocketStream::FillPlain() {
  // Without TLS, one recv is appended as is. ReadLine calls again until a line is complete.
  if (!FTls) {
    char buf[8192];
    FPlain.append(buf, RawRecv(buf, sizeof buf));
    return;
  }
  TTls& t = *FTls;
  for (;;) {
    if (!t.Cipher.empty()) {
      CheckTlsRecord(t.Cipher);
      SecBuffer bufs[4] = {{static_cast<unsigned long>(t.Cipher.size()), SECBUFFER_DATA, t.Cipher.data()},
                           {0, SECBUFFER_EMPTY, nullptr},
                           {0, SECBUFFER_EMPTY, nullptr},
                           {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, bufs};
      // DecryptMessage works in place on the buffered ciphertext. On success, the DATA buffer
      // points into t.Cipher and EXTRA marks the undecrypted tail.
      SECURITY_STATUS st = DecryptMessage(&t.Ctx, &desc, 0, nullptr);
      if (st == SEC_E_OK) {
        std::string extra;
        for (const SecBuffer& b : bufs) {
          if (b.BufferType == SECBUFFER_DATA && b.cbBuffer) FPlain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          // The tail is copied out before t.Cipher is replaced, because the buffer pointers refer
          // into t.Cipher.
          if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer) extra.assign(t.Cipher.end() - b.cbBuffer, t.Cipher.end());
        }
        t.Cipher = std::move(extra);
        // A record may hold no application data; the loop then goes on until some plain text
        // arrives.
        if (!FPlain.empty()) return;
        continue;
      }
      // An expired context means the server sent its TLS close notice, which is reported like a
      // closed connection.
      if (st == SEC_I_CONTEXT_EXPIRED) throw ESocketError(_(L"The server closed the connection."));
      // SEC_E_INCOMPLETE_MESSAGE falls through to read more bytes for the same record. Any other
      // status is an error.
      if (st != SEC_E_INCOMPLETE_MESSAGE) RaiseTls(_(L"TLS error"), st);
    }
    char buf[16384];
    t.Cipher.append(buf, RawRecv(buf, sizeof buf));
  }
}

bool TSocketStream::ReadLine(std::string& line, size_t maxBytes) {
  for (;;) {
    const size_t lf = FPlain.find('\n');
    // The limit counts the line with its line feed. With maxBytes 10, a buffer of 12 bytes and no
    // line feed returns false with the first 10 bytes and leaves FPlain untouched.
    if ((lf == std::string::npos ? FPlain.size() : lf + 1) > maxBytes) {
      line = FPlain.substr(0, maxBytes);
      return false;
    }
    if (lf != std::string::npos) {
      // The line feed, and a carriage return before it, are removed. "abc\r\n" gives "abc" and
      // removes all 5 bytes from FPlain.
      line = FPlain.substr(0, lf);
      FPlain.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    FillPlain();
  }
}

void TSocketStream::Write(std::string_view data) {
  if (!FTls) {
    RawSend(data.data(), data.size());
    return;
  }
  TTls& t = *FTls;
  // Each record carries at most the maximum message size Schannel reported; 16384 is used when it
  // reported 0.
  const size_t chunk = t.Sizes.cbMaximumMessage ? t.Sizes.cbMaximumMessage : 16384;
  std::vector<char> buf;
  while (!data.empty()) {
    const size_t n = std::min(chunk, data.size());
    // One buffer holds the header, the data and the trailer space, so EncryptMessage can encrypt
    // in place into a single contiguous record.
    buf.assign(t.Sizes.cbHeader + n + t.Sizes.cbTrailer, 0);
    std::memcpy(buf.data() + t.Sizes.cbHeader, data.data(), n);
    SecBuffer bufs[4] = {{t.Sizes.cbHeader, SECBUFFER_STREAM_HEADER, buf.data()},
                         {static_cast<unsigned long>(n), SECBUFFER_DATA, buf.data() + t.Sizes.cbHeader},
                         {t.Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, buf.data() + t.Sizes.cbHeader + n},
                         {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, bufs};
    SECURITY_STATUS st = EncryptMessage(&t.Ctx, 0, &desc, 0);
    if (st != SEC_E_OK) RaiseTls(_(L"TLS error"), st);
    // The length is taken from the buffers after encryption, since the trailer actually written
    // may be shorter than the space reserved.
    RawSend(buf.data(), bufs[0].cbBuffer + bufs[1].cbBuffer + bufs[2].cbBuffer);
    data.remove_prefix(n);
  }
}

void TSocketStream::Close() noexcept {
  // With no socket, only leftover TLS state is dropped. Close is called from the destructor and
  // from Connect, so it must cope with any state.
  if (FSocket == kNoSocket) {
    FTls.reset();
    return;
  }
  if (FTls) {
    try {
      DWORD type = SCHANNEL_SHUTDOWN;
      SecBuffer in{sizeof type, SECBUFFER_TOKEN, &type};
      SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
      // SCHANNEL_SHUTDOWN followed by one more InitializeSecurityContextW call produces the TLS
      // close notice. It is sent with a single plain send that neither waits nor throws.
      if (ApplyControlToken(&FTls->Ctx, &inDesc) == SEC_E_OK) {
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
        DWORD flags = 0;
        TimeStamp expiry;
        const DWORD request = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                              ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
        if (InitializeSecurityContextW(&FTls->Cred, &FTls->Ctx, nullptr, request, 0, 0, nullptr, 0, nullptr, &outDesc,
                                       &flags, &expiry) == SEC_E_OK &&
            out.pvBuffer) {
          send(static_cast<SOCKET>(FSocket), static_cast<const char*>(out.pvBuffer), static_cast<int>(out.cbBuffer), 0);
        }
        if (out.pvBuffer) FreeContextBuffer(out.pvBuffer);
      }
    } catch (...) {
      // The close notice is a courtesy to the server: the connection ends either way.
    }
    FTls.reset();
  }
  // FPlain is cleared with the socket so that text buffered from one connection is never read as
  // part of the next.
  shutdown(static_cast<SOCKET>(FSocket), SD_BOTH);
  closesocket(static_cast<SOCKET>(FSocket));
  FSocket = kNoSocket;
  FPlain.clear();
}

// --- client certificate

namespace {

// A DER element: its tag and its content.
struct TDer {
  uint8_t Tag = 0;
  std::string_view Content;
};

// Reads the next element from data; false at the end or on bad data.
bool NextDer(std::string_view& data, TDer& e) {
  // Reads the tag and the length header of the element at the front of data and, on success, moves
  // data past the element.
  if (data.size() < 2) return false;
  e.Tag = static_cast<uint8_t>(data[0]);
  size_t len = static_cast<uint8_t>(data[1]), head = 2;
  // Long-form length: the low bits give the number of length bytes, 1 to 4. 0x82 0x01 0x00 gives
  // length 256 with a 4-byte head. The indefinite form (0x80) is rejected.
  if (len & 0x80) {
    const size_t n = len & 0x7F;
    if (n == 0 || n > 4 || data.size() < 2 + n) return false;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<uint8_t>(data[2 + i]);
    head += n;
  }
  // The length is checked against the bytes left, so an element can never point past the input.
  if (data.size() - head < len) return false;
  e.Content = data.substr(head, len);
  data.remove_prefix(head + len);
  return true;
}

// Takes the next element only if it has the expected tag. The many calls chained with && walk a
// structure and stop at the first mismatch.
bool Expect(std::string_view& data, uint8_t tag, std::string_view& content) {
  TDer e;
  if (!NextDer(data, e) || e.Tag != tag) return false;
  content = e.Content;
  return true;
}

constexpr std::string_view kOidPbes2{"\x2A\x86\x48\x86\xF7\x0D\x01\x05\x0D", 9};
constexpr std::string_view kOidPbkdf2{"\x2A\x86\x48\x86\xF7\x0D\x01\x05\x0C", 9};
constexpr std::string_view kOidHmacSha1{"\x2A\x86\x48\x86\xF7\x0D\x02\x07", 8};
constexpr std::string_view kOidHmacSha256{"\x2A\x86\x48\x86\xF7\x0D\x02\x09", 8};
constexpr std::string_view kOidAesCbc{"\x60\x86\x48\x01\x65\x03\x04\x01", 8};  // + 0x02, 0x16, 0x2A
constexpr std::string_view kOidDesEde3Cbc{"\x2A\x86\x48\x86\xF7\x0D\x03\x07", 8};

[[noreturn]] void BadKey(const std::wstring& keyFile) {
  throw ETlsError(SafeFormat(_(L"The key file \"%s\" cannot be read: unknown form or wrong password."), keyFile));
}

// File errors become ETlsError with the system's reason, so callers report every certificate or
// key problem through one exception type.
std::string ReadTlsFile(const std::wstring& name) {
  try {
    return ReadFileBytes(name);
  } catch (const EExtFileStreamError& e) {
    throw ETlsError(SafeFormat(_(L"\"%s\" cannot be read: %s"), name, SystemErrorText(e.ErrorCode())));
  }
}

// The DER of the first PEM block with the label; empty when there is none.
std::string PemBlock(const std::string& text, std::string_view label, std::string* headers = nullptr) {
  // Only the first block with the label is used. Other blocks, and text around the markers, are
  // ignored.
  const std::string begin = "-----BEGIN " + std::string(label) + "-----", end = "-----END " + std::string(label) + "-----";
  size_t b = text.find(begin);
  if (b == std::string::npos) return {};
  b += begin.size();
  size_t e = text.find(end, b);
  if (e == std::string::npos) return {};
  std::string body = text.substr(b, e - b);
  if (headers) *headers = body;
  // A ':' in the body means header lines such as those of a password-encrypted legacy key. That
  // form is not decoded, and the caller then treats the key as unreadable.
  if (size_t blank = body.find(":"); blank != std::string::npos) return {};  // encrypted PEM headers
  return Base64Decode(body);
}

// PBES2 (PBKDF2 with HMAC-SHA1 or -SHA256; AES-CBC or 3DES-CBC): the PKCS#8 key inside; empty on failure.
std::string DecryptPkcs8(std::string_view der, const std::string& password) {
  std::string_view outer, algo, oid, params, kdf, kdfOid, kdfParams, salt, iter, enc, encOid, iv, data;
  // Walks the encrypted key: the algorithm sequence must name PBES2 with PBKDF2, whose parameters
  // start with the salt and the iteration count, then the cipher OID with its IV, then the
  // encrypted data. Any other shape returns empty.
  if (!Expect(der, 0x30, outer) || !Expect(outer, 0x30, algo) || !Expect(algo, 0x06, oid) || oid != kOidPbes2 ||
      !Expect(algo, 0x30, params) || !Expect(params, 0x30, kdf) || !Expect(kdf, 0x06, kdfOid) || kdfOid != kOidPbkdf2 ||
      !Expect(kdf, 0x30, kdfParams) || !Expect(kdfParams, 0x04, salt) || !Expect(kdfParams, 0x02, iter) ||
      !Expect(params, 0x30, enc) || !Expect(enc, 0x06, encOid) || !Expect(enc, 0x04, iv) ||
      !Expect(outer, 0x04, data))
    return {};
  ULONG keyLen = 0, block = 16;
  const wchar_t* cipherName = BCRYPT_AES_ALGORITHM;
  // For AES the last OID byte selects the key length: 0x02 gives 16 bytes, 0x16 gives 24 and 0x2A
  // gives 32. Any other value leaves 0 and fails below.
  if (encOid.size() == 9 && encOid.starts_with(kOidAesCbc)) {
    const uint8_t aes = static_cast<uint8_t>(encOid[8]);
    keyLen = aes == 0x02 ? 16 : aes == 0x16 ? 24 : aes == 0x2A ? 32 : 0;
  } else if (encOid == kOidDesEde3Cbc) {
    keyLen = 24;
    block = 8;
    cipherName = BCRYPT_3DES_ALGORITHM;
  }
  // The IV must be one cipher block long (16 for AES, 8 for 3DES), and the count must fit 4 bytes.
  if (keyLen == 0 || iv.size() != block || iter.size() > 4) return {};
  ULONGLONG iterations = 0;
  // The count is a big-endian integer; the content bytes 0x08 0x00 give 2048 iterations.
  for (char c : iter) iterations = (iterations << 8) | static_cast<uint8_t>(c);
  const wchar_t* prf = BCRYPT_SHA1_ALGORITHM;
  // After the salt and count, the PBKDF2 parameters may hold a key length and a PRF sequence. Only
  // a sequence is examined, HMAC-SHA1 is assumed when none is given, and any PRF other than SHA1
  // or SHA256 fails.
  for (TDer e; NextDer(kdfParams, e);) {
    std::string_view prfOid, rest = e.Content;
    if (e.Tag == 0x30 && Expect(rest, 0x06, prfOid)) {
      if (prfOid == kOidHmacSha256) prf = BCRYPT_SHA256_ALGORITHM;
      else if (prfOid != kOidHmacSha1) return {};
    }
  }
  std::string key(keyLen, '\0'), plain(data.size(), '\0');
  BCRYPT_ALG_HANDLE hmac = nullptr, cipher = nullptr;
  BCRYPT_KEY_HANDLE aesKey = nullptr;
  // The steps are chained with &&, so the first failure skips the rest. The cleanup below still
  // closes whatever handles were opened before it.
  bool ok = BCryptOpenAlgorithmProvider(&hmac, prf, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) == 0 &&
            BCryptDeriveKeyPBKDF2(hmac, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
                                  static_cast<ULONG>(password.size()),
                                  reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
                                  static_cast<ULONG>(salt.size()), iterations,
                                  reinterpret_cast<PUCHAR>(key.data()), keyLen, 0) == 0 &&
            BCryptOpenAlgorithmProvider(&cipher, cipherName, nullptr, 0) == 0 &&
            BCryptSetProperty(cipher, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                              sizeof(BCRYPT_CHAIN_MODE_CBC), 0) == 0 &&
            BCryptGenerateSymmetricKey(cipher, &aesKey, nullptr, 0, reinterpret_cast<PUCHAR>(key.data()), keyLen, 0) == 0;
  ULONG got = 0;
  // BCryptDecrypt updates the IV buffer it is given, so it works on a copy and the parsed input
  // stays unchanged.
  std::string ivCopy(iv);
  // Block padding is removed by the decrypt. A wrong password usually fails here and returns
  // empty, which Load reports as an unreadable key.
  ok = ok && BCryptDecrypt(aesKey, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                           static_cast<ULONG>(data.size()), nullptr, reinterpret_cast<PUCHAR>(ivCopy.data()), block,
                           reinterpret_cast<PUCHAR>(plain.data()), static_cast<ULONG>(plain.size()), &got,
                           BCRYPT_BLOCK_PADDING) == 0;
  if (aesKey) BCryptDestroyKey(aesKey);
  if (cipher) BCryptCloseAlgorithmProvider(cipher, 0);
  if (hmac) BCryptCloseAlgorithmProvider(hmac, 0);
  // The derived key is wiped before the function returns, whether or not it succeeded.
  SecureZeroMemory(key.data(), key.size());
  if (!ok) return {};
  // got is the plaintext length without padding, so plain is trimmed to the real PrivateKeyInfo.
  plain.resize(got);
  return plain;
}

// The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo; empty when it is none.
std::string RsaKeyOfPkcs8(std::string_view der) {
  static constexpr std::string_view kOidRsa{"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9};
  std::string_view info, version, algo, oid, key;
  // The PrivateKeyInfo must hold a version, an algorithm naming RSA and the key as an octet
  // string. Keys of any other algorithm return empty.
  if (!Expect(der, 0x30, info) || !Expect(info, 0x02, version) || !Expect(info, 0x30, algo) ||
      !Expect(algo, 0x06, oid) || oid != kOidRsa || !Expect(info, 0x04, key))
    return {};
  return std::string(key);
}

}  // namespace

TClientCertificate::TClientCertificate(const std::wstring& certFile, const std::wstring& keyFile,
                                       std::wstring_view password) {
  // A constructor that throws does not run its destructor, so Release is called here to free a
  // certificate or key container that Load created before it failed.
  try {
    Load(certFile, keyFile, password);
  } catch (...) {
    Release();
    throw;
  }
}

void TClientCertificate::Load(const std::wstring& certFile, const std::wstring& keyFile, std::wstring_view password) {
  // The certificate is the first CERTIFICATE block of its file. It is kept in FCert at once, so
  // Release frees it if the key step fails.
  const std::string certDer = PemBlock(ReadTlsFile(certFile), "CERTIFICATE");
  PCCERT_CONTEXT cert = certDer.empty() ? nullptr
                                        : CertCreateCertificateContext(X509_ASN_ENCODING,
                                                                       reinterpret_cast<const BYTE*>(certDer.data()),
                                                                       static_cast<DWORD>(certDer.size()));
  if (!cert) throw ETlsError(SafeFormat(_(L"The certificate file \"%s\" cannot be read."), certFile));
  FCert = cert;
  const std::string keyText = ReadTlsFile(keyFile);
  std::string rsa;
  // Key forms are tried in this order: encrypted PKCS#8 with the password converted to UTF-8,
  // plain PKCS#8, then a bare RSA key. Each yields the RSAPrivateKey DER, or empty when it fails.
  if (std::string der = PemBlock(keyText, "ENCRYPTED PRIVATE KEY"); !der.empty()) {
    std::string plain = DecryptPkcs8(der, WideToUtf8(password));
    rsa = plain.empty() ? std::string() : RsaKeyOfPkcs8(plain);
    SecureZeroMemory(plain.data(), plain.size());
  } else if (std::string p8 = PemBlock(keyText, "PRIVATE KEY"); !p8.empty()) {
    rsa = RsaKeyOfPkcs8(p8);
  } else {
    rsa = PemBlock(keyText, "RSA PRIVATE KEY");
  }
  if (rsa.empty()) BadKey(keyFile);
  BYTE* blob = nullptr;
  DWORD blobSize = 0;
  // The DER key is decoded into the private key blob that CryptImportKey takes. A key that is not
  // valid RSA DER fails here with the same message as a wrong password.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, reinterpret_cast<const BYTE*>(rsa.data()),
                           static_cast<DWORD>(rsa.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &blobSize))
    BadKey(keyFile);
  SecureZeroMemory(rsa.data(), rsa.size());
  std::vector<UCHAR> id(8);
  // Eight random bytes give a container name with 16 hex digits, so each certificate gets its own
  // new key container and CRYPT_NEWKEYSET does not meet an existing one.
  BCryptGenRandom(nullptr, id.data(), static_cast<ULONG>(id.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // FContainer is set before the container is created, so Release tries to delete it even when a
  // later step fails.
  FContainer = L"HvMailer-";
  for (UCHAR b : id) FContainer += SafeFormat(L"%.2x", static_cast<unsigned>(b));
  HCRYPTPROV prov = 0;
  HCRYPTKEY key = 0;
  bool ok = CryptAcquireContextW(&prov, FContainer.c_str(), MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET);
  DWORD error = ok ? 0 : GetLastError();
  if (ok) {
    // The imported key stays stored in the container after the key and context handles are
    // released here. The certificate reaches it through the property set below.
    ok = CryptImportKey(prov, blob, blobSize, 0, 0, &key);
    if (!ok) error = GetLastError();
    if (key) CryptDestroyKey(key);
    CryptReleaseContext(prov, 0);
  }
  // The plain key blob is wiped before it is freed, whether or not the import succeeded.
  SecureZeroMemory(blob, blobSize);
  LocalFree(blob);
  if (!ok) RaiseTls(_(L"The client key cannot be used"), static_cast<SECURITY_STATUS>(error));
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = FContainer.data();
  info.pwszProvName = const_cast<wchar_t*>(MS_ENHANCED_PROV_W);
  info.dwProvType = PROV_RSA_FULL;
  // The key is linked as an exchange key in the named container, which is how Schannel finds the
  // private key when StartTls offers this certificate as ClientCert.
  info.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info))
    RaiseTls(_(L"The client key cannot be used"), static_cast<SECURITY_STATUS>(GetLastError()));
}

TClientCertificate::~TClientCertificate() { Release(); }

// Release can run more than once: the cleared name and the null FCert make a second call do
// nothing.
void TClientCertificate::Release() noexcept {
  if (!FContainer.empty()) {
    HCRYPTPROV prov = 0;
    // CRYPT_DELETEKEYSET removes the container along with the imported private key, so the key
    // does not stay stored after the certificate is gone.
    CryptAcquireContextW(&prov, FContainer.c_str(), MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    FContainer.clear();
  }
  if (FCert) CertFreeCertificateContext(static_cast<PCCERT_CONTEXT>(FCert));
  FCert = nullptr;
}

}  // namespace hv
