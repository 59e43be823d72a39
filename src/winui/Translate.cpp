/*
 * Looks up translated strings in per-domain catalogs kept in one process-wide state object. _
 * searches the default domain first, then each resource-string domain in the order it was added,
 * and returns msgid itself when no domain has a non-empty translation. DGetText searches only the
 * named domain. Catalogs are found by domain name without regard to case.
 */
#include "winui/Translate.h"

#include <algorithm>
#include <cwctype>
#include <map>

namespace hv {
namespace {

// Domains are named after files: a program started as "hvstarter.exe" has the domain of HvStarter.mo.
struct TNoCaseLess {
  using is_transparent = void;
  // Compares character by character after towlower, so "HvStarter" and "hvstarter" are the same
  // key. is_transparent lets find() take a wstring_view without building a wstring.
  bool operator()(std::wstring_view a, std::wstring_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
  }
};

struct TState {
  std::wstring DefaultDomain = L"default";
  std::vector<std::wstring> Domains;
  std::map<std::wstring, TCatalog, TNoCaseLess> Catalogs;
  std::wstring Language;
};

TState& State() {
  static TState s;
  return s;
}

const std::wstring* Find(std::wstring_view domain, std::wstring_view msgid) {
  auto& cats = State().Catalogs;
  auto c = cats.find(domain);
  if (c == cats.end()) return nullptr;
  auto e = c->second.find(std::wstring(msgid));
  // An empty translation counts as none, so callers fall back to the next domain or to msgid.
  if (e == c->second.end() || e->second.empty()) return nullptr;
  return &e->second;
}

}  // namespace

std::wstring _(std::wstring_view msgid) {
  if (msgid.empty()) return {};
  if (auto t = Find(State().DefaultDomain, msgid)) return *t;
  for (const auto& d : State().Domains)
    if (auto t = Find(d, msgid)) return *t;
  return std::wstring(msgid);
}

std::wstring DGetText(std::wstring_view domain, std::wstring_view msgid) {
  if (msgid.empty()) return {};
  if (auto t = Find(domain, msgid)) return *t;
  return std::wstring(msgid);
}

void SetDefaultTextDomain(std::wstring_view domain) { State().DefaultDomain = domain; }
const std::wstring& DefaultTextDomain() { return State().DefaultDomain; }

// A domain already listed is ignored, which keeps the search order of its first addition.
void AddDomainForResourceString(std::wstring_view domain) {
  auto& ds = State().Domains;
  for (const auto& d : ds)
    if (d == domain) return;
  ds.emplace_back(domain);
}
const std::vector<std::wstring>& ResourceStringDomains() { return State().Domains; }

void SetCatalog(std::wstring_view domain, TCatalog catalog) {
  State().Catalogs[std::wstring(domain)] = std::move(catalog);
}
void ClearCatalogs() { State().Catalogs.clear(); }

void SetCurrentLanguage(std::wstring_view code) { State().Language = code; }
const std::wstring& CurrentLanguage() { return State().Language; }

}  // namespace hv
