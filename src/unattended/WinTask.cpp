/*
 * Wraps the Windows Task Scheduler 2.0 COM objects (service, folders, registered tasks,
 * definitions, triggers, actions and settings) in classes that return plain values and throw
 * EOleSysError when an HRESULT fails. Dates move as TDateTime, a day count from 1899-12-30 plus a
 * fraction of a day, and are converted to and from the scheduler's ISO-style text through a
 * replaceable clock that supplies UTC offsets. Durations are converted between seconds and
 * "PnDTnHnMnS" text. TWinTaskScheduler connects and opens one folder; TWinTaskFolder lists its
 * registered tasks and subfolders and catches errors into a stored message and code. Each
 * registered task owns a TWinTask whose trigger and action wrapper lists must be rebuilt by
 * Refresh whenever the definition changes underneath them.
 */
#include "unattended/WinTask.h"

#include <oleauto.h>

#include <cmath>
#include <cwctype>

#include "base/text/StringUtils.h"
#include "winui/Translate.h"

namespace hv {

// ---- errors and small COM helpers ----

EOleSysError::EOleSysError(HRESULT code)
    : Exception(SystemErrorText(static_cast<uint32_t>(code))), FCode(code) {}

// Any HRESULT that FAILED reports (a negative value) becomes an EOleSysError carrying that code;
// success codes, S_FALSE among them, pass silently, so callers cannot tell S_OK from S_FALSE.
void OleCheck(HRESULT hr) {
  if (FAILED(hr)) throw EOleSysError(hr);
}

namespace {

// Owns one BSTR and frees it on destruction; copying is deleted so the same string is never freed
// twice.
class TBStr {
 public:
  TBStr() = default;
  // SysAllocStringLen copies exactly s.size() characters, so the view needs no terminating null
  // and embedded nulls survive.
  explicit TBStr(std::wstring_view s) : FStr(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  TBStr(const TBStr&) = delete;
  TBStr& operator=(const TBStr&) = delete;
  ~TBStr() { SysFreeString(FStr); }
  // Frees the current string before handing out its slot, so passing Out() to a COM getter never
  // leaks an earlier value; the getter writes the new BSTR into FStr.
  BSTR* Out() {
    SysFreeString(FStr);
    FStr = nullptr;
    return &FStr;
  }
  operator BSTR() const { return FStr; }
  // A null BSTR reads as an empty string, and SysStringLen supplies the length, so embedded nulls
  // in the result are kept.
  std::wstring Str() const { return FStr ? std::wstring(FStr, SysStringLen(FStr)) : std::wstring(); }

 private:
  BSTR FStr = nullptr;
};

// A VARIANT that clears itself.
class TVariant {
 public:
  // VariantInit leaves the variant VT_EMPTY, which is what Run, Connect and the registration calls
  // receive when a TVariant is default-constructed.
  TVariant() { VariantInit(&V); }
  // Delegates to the default constructor first so the variant is initialised before its type and
  // string are set.
  explicit TVariant(std::wstring_view s) : TVariant() {
    V.vt = VT_BSTR;
    V.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  }
  explicit TVariant(long n) : TVariant() {
    V.vt = VT_I4;
    V.lVal = n;
  }
  TVariant(const TVariant&) = delete;
  TVariant& operator=(const TVariant&) = delete;
  // VariantClear frees the BSTR held by the string constructor, so no separate cleanup is needed.
  ~TVariant() { VariantClear(&V); }
  VARIANT V;
};

// Calls a BSTR property getter through a member-function pointer, throws if it fails, and copies
// the text into a std::wstring before the temporary TBStr frees it.
template <class I>
std::wstring GetStr(I* p, HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*)) {
  TBStr b;
  OleCheck((p->*get)(b.Out()));
  return b.Str();
}

// The BSTR built from v lives only until this call returns, so the setter receives a properly
// allocated BSTR that is freed right after.
template <class I>
void PutStr(I* p, HRESULT (STDMETHODCALLTYPE I::*put)(BSTR), std::wstring_view v) {
  TBStr b(v);
  OleCheck((p->*put)(b));
}

template <class I>
bool GetBool(I* p, HRESULT (STDMETHODCALLTYPE I::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL b = VARIANT_FALSE;
  OleCheck((p->*get)(&b));
  // VARIANT_TRUE is -1, so any nonzero value the getter returns is taken as true.
  return b != 0;
}

template <class I>
void PutBool(I* p, HRESULT (STDMETHODCALLTYPE I::*put)(VARIANT_BOOL), bool v) {
  OleCheck((p->*put)(v ? VARIANT_TRUE : VARIANT_FALSE));
}

// GetLocaleInfoEx returns a count that includes the terminating null, so n - 1 characters are
// kept; a result of 0 (failure) or 1 (empty text) gives an empty string.
std::wstring LocaleText(LCTYPE type) {
  wchar_t buf[100];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, static_cast<int>(std::size(buf)));
  return n > 1 ? std::wstring(buf, n - 1) : std::wstring();
}

// ---- date-time values ----

int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Counts days since 1970-01-01 in the proleptic Gregorian calendar, starting each year in March
  // so the leap day falls last. Worked case 1970-01-01: y becomes 1969, era 4, yoe 369, doy
  // (153*10+2)/5 = 306, doe = 134685 + 92 - 3 + 306 = 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round toward minus infinity, so years before 0 fall
  // into the right 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are renumbered March = 0 … February = 11; (153 * month + 2) / 5 is the number of days
  // before that month in the March-based year.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Day number of 1899-12-30, the zero of TDateTime and of OLE DATE; subtracting it turns a
// 1970-based day count into a TDateTime day.
const int64_t kDelphiEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Validates each field and then adds the whole-day count to the seconds as a fraction of 86400;
// for example 2000-01-01 12:00:00 gives 10957 + 25569 + 0.5 = 36526.5. Milliseconds are not taken
// here.
bool TryEncodeDateTime(int y, int m, int d, int h, int n, int s, TDateTime& dt) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only years 1 to 9999 are accepted.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  // February gets a 29th day only in leap years; 1900-02-29 fails because 1900 is divisible by 100
  // but not 400.
  if (d > kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0)) return false;
  if (h > 23 || n > 59 || s > 59) return false;
  dt = static_cast<double>(DaysFromCivil(y, m, d) - kDelphiEpoch) + (h * 3600 + n * 60 + s) / 86400.0;
  return true;
}

// Splits dt into a floored day and milliseconds. Because of floor, -0.25 becomes day -1 at 18:00.
// Rounding to milliseconds can reach a full day, for example a fraction of 0.9999999999, so that
// case is carried into midnight of the next day.
SYSTEMTIME DecodeDateTime(TDateTime dt) {
  double day = std::floor(dt);
  int64_t ms = std::llround((dt - day) * 86400000.0);
  if (ms >= 86400000) {
    day += 1;
    ms = 0;
  }
  // civil from days
  int64_t z = static_cast<int64_t>(day) + kDelphiEpoch + 719468;
  // Inverse of DaysFromCivil: z is shifted to count from 0000-03-01, and the era is again floored
  // for negative values.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Corrects for the 4-, 100- and 400-year leap cycles to find the year within the era, 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  SYSTEMTIME st{};
  // January and February belong to the next calendar year in the March-based count, so one is
  // added back for them.
  st.wYear = static_cast<WORD>(yoe + era * 400 + (m <= 2));
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // Adding 13 before the second modulo keeps the result non-negative when day is negative; day 0
  // gives (0 + 13) % 7 = 6, which SYSTEMTIME counts as Saturday, and day -1 gives 5, Friday.
  st.wDayOfWeek = static_cast<WORD>((static_cast<int64_t>(day) % 7 + 13) % 7);  // 1899-12-30 was a Saturday
  st.wHour = static_cast<WORD>(ms / 3600000);
  st.wMinute = static_cast<WORD>(ms / 60000 % 60);
  st.wSecond = static_cast<WORD>(ms / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

// Writes only the last two decimal digits, so 7 gives "07" and 123 gives "23"; the null at index 2
// ends the string.
std::wstring TwoDigits(unsigned v) {
  wchar_t buf[4] = {static_cast<wchar_t>(L'0' + v / 10 % 10), static_cast<wchar_t>(L'0' + v % 10), 0};
  return buf;
}

// Formats the date part in the user's short-date style; the count returned includes the
// terminator, and failure yields an empty string.
std::wstring ShortDateText(TDateTime dt) {
  SYSTEMTIME st = DecodeDateTime(dt);
  wchar_t buf[80];
  int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, static_cast<int>(std::size(buf)), nullptr);
  return n > 1 ? std::wstring(buf, n - 1) : std::wstring();
}

// Always a 24-hour "HH:MM", whatever the locale, so trigger summaries read the same everywhere.
std::wstring HourMinuteText(TDateTime dt) {
  SYSTEMTIME st = DecodeDateTime(dt);
  return TwoDigits(st.wHour) + L":" + TwoDigits(st.wMinute);
}

// Default clock, taking the local time and the offset from the running system's time-zone rules.
class TSystemTaskClock : public ITaskClock {
 public:
  TDateTime Now() override { return NowLocal(); }
  // Treats localTime as wall-clock time in the active zone (nullptr), converts it to UTC and
  // returns local minus UTC in minutes, counted in FILETIME 100-ns ticks where 600000000 ticks
  // make one minute. Local 12:00 against UTC 10:00 gives +120. Any failed conversion returns 0, so
  // the time is then treated as UTC.
  int UtcOffsetMinutes(TDateTime localTime) override {
    SYSTEMTIME local = DecodeDateTime(localTime), utc{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return 0;
    FILETIME fl{}, fu{};
    if (!SystemTimeToFileTime(&local, &fl) || !SystemTimeToFileTime(&utc, &fu)) return 0;
    auto v = [](const FILETIME& f) { return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime); };
    return static_cast<int>((v(fl) - v(fu)) / 600000000LL);
  }
};

// Clock set by SetTaskClock; while it is null TaskClock falls back to the system clock.
ITaskClock* gTaskClock = nullptr;

}  // namespace

// Returns the installed clock or a function-local system clock; the installed pointer is not owned
// here, so it has to stay alive while it is set.
ITaskClock& TaskClock() {
  static TSystemTaskClock system;
  return gTaskClock ? *gTaskClock : system;
}

// Passing nullptr restores the system clock.
void SetTaskClock(ITaskClock* clock) { gTaskClock = clock; }

// ---- texts ----

std::wstring PluralText(std::wstring_view singular, std::wstring_view plural, int count) {
  // Only a count of exactly 1 picks the singular text; 0 and negative counts use the plural. The
  // chosen text is formatted with the count.
  return SafeFormatTask(count == 1 ? singular : plural, count);
}

// An empty machine name becomes nullptr for OpenSCManagerW, meaning the local computer. The result
// is the service's dwCurrentState, or 0 when the manager, the service or the status query fails; 0
// is not a SERVICE_* state, so callers comparing with SERVICE_RUNNING see a failure as not
// running.
uint32_t GetServiceState(std::wstring_view machineName, std::wstring_view serviceName) {
  std::wstring machine(machineName), service(serviceName);
  SC_HANDLE scm = OpenSCManagerW(machine.empty() ? nullptr : machine.c_str(), nullptr, 0x15);
  if (!scm) return 0;
  uint32_t state = 0;
  // The service handle is closed before the manager handle it was opened from.
  if (SC_HANDLE svc = OpenServiceW(scm, service.c_str(), 0x80000080)) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(svc, &status)) state = status.dwCurrentState;
    CloseServiceHandle(svc);
  }
  CloseServiceHandle(scm);
  return state;
}

// Skips any non-digits, reads the following run of digits and erases everything up to its end, so
// repeated calls walk through a string: "2024-05-06T…" gives 2024 and leaves "-05-06T…". When no
// digit remains the whole string is erased and 0 is returned.
uint16_t ReadNextNumber(std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && !(s[i] >= L'0' && s[i] <= L'9')) ++i;
  uint32_t n = 0;
  size_t j = i;
  while (j < s.size() && s[j] >= L'0' && s[j] <= L'9') {
    n = n * 10 + (s[j] - L'0');
    n &= 0xFFFFFu;  // only the low 16 bits are kept in the end
    ++j;
  }
  s.erase(0, j);
  return static_cast<uint16_t>(n & 0xFFFF);
}

// Reads six numbers in turn as year, month, day, hour, minute and second, whatever separators lie
// between them. Text that fails to encode returns 0 with zone false. zone becomes true when
// anything follows the seconds; in "2024-05-06T07:08:09+02:00" the rest is "+02:00". A value with
// no offset is returned as the local time it states.
TDateTime TaskTimeToDateTime(std::wstring_view text, bool& zone) {
  zone = false;
  if (text.empty()) return 0;
  std::wstring s(text);
  int v[6];
  for (int& x : v) x = ReadNextNumber(s);
  TDateTime dt = 0;
  // A missing field reads as 0, which fails the month or day check, so truncated text also returns
  // 0.
  if (!TryEncodeDateTime(v[0], v[1], v[2], v[3], v[4], v[5], dt)) return 0;
  zone = !s.empty();
  // fractional seconds, then "Z" or an offset
  size_t i = 0;
  // Fractional seconds are skipped, not kept.
  if (i < s.size() && s[i] == L'.') {
    ++i;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') ++i;
  }
  std::wstring_view rest = std::wstring_view(s).substr(i);
  int offset = 0;
  bool hasOffset = false;
  // "Z" marks UTC, so the offset stays 0.
  if (!rest.empty() && (rest[0] == L'Z' || rest[0] == L'z')) {
    hasOffset = true;
  } else if (rest.size() >= 3 && (rest[0] == L'+' || rest[0] == L'-')) {
    std::wstring r(rest.substr(1));
    int h = ReadNextNumber(r);
    int m = ReadNextNumber(r);
    offset = (rest[0] == L'-' ? -1 : 1) * (h * 60 + m);
    hasOffset = true;
  }
  if (hasOffset) {
    // to local time, in the offset that holds at that moment
    TDateTime utc = dt - offset / 1440.0;
    // The local offset is looked up twice, first at the UTC instant read as local time and then at
    // that first estimate, so near a daylight-saving change the offset belongs to the resulting
    // local time. Example with a zone of +60: "…T10:00:00Z" gives utc 10:00, first offset 60, a
    // second lookup at 11:00 also 60, and dt 11:00.
    int local = TaskClock().UtcOffsetMinutes(utc + TaskClock().UtcOffsetMinutes(utc) / 1440.0);
    dt = utc + local / 1440.0;
    // keep whole seconds exact
    dt = std::round(dt * 86400.0) / 86400.0;
  }
  return dt;
}

// For callers that do not need to know whether the text carried a zone.
TDateTime TaskTimeToDateTime(std::wstring_view s) {
  bool zone;
  return TaskTimeToDateTime(s, zone);
}

// Values below 1 (1899-12-30 or earlier) give empty text, so an unset date writes an empty
// boundary. The year is written as four digits from its thousands, hundreds and last two digits;
// 36526.5 gives "2000-01-01T12:00:00".
std::wstring DateTimeToTaskTime(TDateTime dt, bool withZone) {
  if (dt < 1) return {};
  SYSTEMTIME st = DecodeDateTime(dt);
  std::wstring r = std::to_wstring(st.wYear / 1000 % 10) + std::to_wstring(st.wYear / 100 % 10) + TwoDigits(st.wYear % 100) +
                   L"-" + TwoDigits(st.wMonth) + L"-" + TwoDigits(st.wDay) + L"T" + TwoDigits(st.wHour) + L":" +
                   TwoDigits(st.wMinute) + L":" + TwoDigits(st.wSecond);
  if (withZone) {
    // With a zone, dt is taken as local time and its offset is appended: 0 writes "Z", -330 writes
    // "-05:30" and +60 writes "+01:00".
    int offset = TaskClock().UtcOffsetMinutes(dt);
    if (offset == 0) {
      r += L"Z";
    } else {
      r += offset < 0 ? L"-" : L"+";
      unsigned a = static_cast<unsigned>(std::abs(offset));
      r += TwoDigits(a / 60) + L":" + TwoDigits(a % 60);
    }
  }
  return r;
}

std::wstring DateTimeToText(TDateTime dt) {
  if (dt < 36526) return {};  // before 2000-01-01: never
  SYSTEMTIME st = DecodeDateTime(dt);
  std::wstring r = ShortDateText(dt);
  // The time is appended only when the value is not exactly midnight; milliseconds alone do not
  // count.
  if (st.wHour || st.wMinute || st.wSecond) {
    wchar_t buf[80];
    int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buf, static_cast<int>(std::size(buf)));
    if (n > 1) r += L" " + std::wstring(buf, n - 1);
  }
  return r;
}

TWinTaskCompatibility CompatibilityForVersion(bool nt, unsigned major, unsigned minor) {
  if (!nt) return TWinTaskCompatibility::tcAT;
  if (major == 5) return TWinTaskCompatibility::tcXP;
  if (major >= 10) return TWinTaskCompatibility::tcWin10;
  return minor == 0 ? TWinTaskCompatibility::tcVista : TWinTaskCompatibility::tcWin7;
}

// Looks up RtlGetVersion in ntdll at run time; a return of 0 means success. If the module, the
// function or the call is unavailable, Windows 7 compatibility is the result.
TWinTaskCompatibility DefaultCompatibility() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof(vi);
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (fn && fn(&vi) == 0)
      return CompatibilityForVersion(vi.dwPlatformId == VER_PLATFORM_WIN32_NT, vi.dwMajorVersion, vi.dwMinorVersion);
  }
  return TWinTaskCompatibility::tcWin7;
}

SYSTEMTIME DateTimeToSystemTime(TDateTime dt) { return DecodeDateTime(dt); }

// Invalid fields give 0; milliseconds are added as a fraction of 86400000 after validation and are
// not range-checked.
TDateTime SystemTimeToDateTime(const SYSTEMTIME& st) {
  TDateTime dt = 0;
  if (!TryEncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dt)) return 0;
  return dt + st.wMilliseconds / 86400000.0;
}

// Text not starting with "P" (either case) gives 0. In the date part only a number followed by "D"
// counts, so years, months and weeks add nothing; after "T", H, M and S add hours, minutes and
// seconds. Trace "P1DT2H30M": "1D" adds 86400, "2H" adds 7200, "30M" adds 1800, total 95400.
uint32_t DurationToSeconds(std::wstring_view text) {
  if (text.empty() || std::towupper(text[0]) != L'P') return 0;
  std::wstring s(text.substr(1));
  uint32_t r = 0;
  auto startsWith = [&s](wchar_t c) { return !s.empty() && std::towupper(s[0]) == c; };
  // date part: days count, other units are ignored
  while (!s.empty() && !startsWith(L'T')) {
    uint32_t n = ReadNextNumber(s);
    if (startsWith(L'D')) r += n * 86400;
    // Drops the unit letter just checked so the next ReadNextNumber starts after it.
    if (!s.empty()) s.erase(0, 1);
  }
  if (startsWith(L'T')) {
    s.erase(0, 1);
    while (!s.empty()) {
      uint32_t n = ReadNextNumber(s);
      if (startsWith(L'H'))
        r += n * 3600;
      else if (startsWith(L'M'))
        r += n * 60;
      else if (startsWith(L'S'))
        r += n;
      if (!s.empty()) s.erase(0, 1);
    }
  }
  return r;
}

// 0 gives empty text rather than "PT0S". Days are never grouped into weeks or months; 95400 gives
// "P1DT2H30M" and 3600 gives "PT1H".
std::wstring SecondsToDuration(uint32_t n) {
  if (n == 0) return {};
  std::wstring r = L"P";
  if (n >= 86400) r += std::to_wstring(n / 86400) + L"D";
  n %= 86400;
  if (n) {
    r += L"T";
    if (n / 3600) r += std::to_wstring(n / 3600) + L"H";
    if (n / 60 % 60) r += std::to_wstring(n / 60 % 60) + L"M";
    if (n % 60) r += std::to_wstring(n % 60) + L"S";
  }
  return r;
}

// The enum's value is used as the table index, so the texts follow the enum's order; the chosen
// text is then translated.
std::wstring StatusText(TWinTaskStatus status) {
  static const wchar_t* const kTexts[] = {L"Unknown", L"Ready", L"Queued", L"Running", L"Disabled"};
  return _(kTexts[static_cast<int>(status)]);
}

std::wstring CompatibilityText(TWinTaskCompatibility c) {
  static const wchar_t* const kTexts[] = {L"deprecated", L"Windows XP", L"Windows Vista", L"Windows 7", L"Windows 10"};
  return _(kTexts[static_cast<int>(c)]);
}

// "Monthly" appears twice, once for the by-date monthly type and once for the by-weekday one, so
// the indexes stay aligned with the enum.
std::wstring TriggerTypeText(TWinTaskTriggerType t) {
  static const wchar_t* const kTexts[] = {
      L"On an event", L"One time", L"Daily", L"Weekly", L"Monthly", L"Monthly", L"On idle",
      L"On task creation/modification", L"At startup", L"At log on", L"On session state change", L"Custom trigger"};
  return _(kTexts[static_cast<int>(t)]);
}

std::wstring ActionTypeText(TWinTaskActionType t) {
  static const wchar_t* const kTexts[] = {L"Start a program", L"File handler", L"Send an email", L"Display a message"};
  return _(kTexts[static_cast<int>(t)]);
}

// Returns s unchanged unless it both starts and ends with a double quote. Otherwise the text after
// the opening quote is copied, each doubled quote becoming one, up to the first lone quote: "\"say
// \"\"hi\"\"\"" gives say "hi". If that yields nothing although there is inner text, the inner
// text is re-quoted with each quote doubled and read again, so "\"\"abc\"" gives "\"abc".
std::wstring RemoveQuotes(std::wstring_view s) {
  // Text not opening with a quote comes back unchanged, and quoted text without a closing quote
  // returns what was read up to its end.
  auto dequote = [](std::wstring_view t) -> std::wstring {
    if (t.empty() || t[0] != L'"') return std::wstring(t);
    std::wstring r;
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i] == L'"') {
        if (i + 1 < t.size() && t[i + 1] == L'"') {
          r += L'"';
          ++i;
        } else {
          return r;
        }
      } else {
        r += t[i];
      }
    }
    return r;
  };
  if (s.size() < 2 || s.front() != L'"' || s.back() != L'"') return std::wstring(s);
  std::wstring r = dequote(s);
  if (r.empty() && s.size() > 2) {
    std::wstring inner(s.substr(1, s.size() - 2)), quoted = L"\"";
    for (wchar_t c : inner) {
      if (c == L'"') quoted += L'"';
      quoted += c;
    }
    quoted += L'"';
    r = dequote(quoted);
  }
  return r;
}

// ---- triggers ----

namespace {

// Platform types 0 to 9 are cast straight to the enum, so its first ten members follow the
// platform's order; 11 maps to session-state change and any other value, 10 and 12 included, to
// ttCustom.
TWinTaskTriggerType TriggerTypeFromPlatform(int t) {
  if (t >= 0 && t <= 9) return static_cast<TWinTaskTriggerType>(t);
  if (t == 11) return TWinTaskTriggerType::ttSessionStateChange;
  return TWinTaskTriggerType::ttCustom;
}

// Inverse of TriggerTypeFromPlatform for the types it produces, so 0 to 9 and 11 survive a round
// trip; ttCustom goes out as 12.
TASK_TRIGGER_TYPE2 PlatformTriggerType(TWinTaskTriggerType t) {
  if (t == TWinTaskTriggerType::ttSessionStateChange) return TASK_TRIGGER_SESSION_STATE_CHANGE;
  if (t == TWinTaskTriggerType::ttCustom) return static_cast<TASK_TRIGGER_TYPE2>(12);
  return static_cast<TASK_TRIGGER_TYPE2>(static_cast<int>(t));
}

using TT = TWinTaskTriggerType;

}  // namespace

// QueryInterface through ComPtr::As; asking for an interface the trigger does not implement, such
// as IWeeklyTrigger on a daily trigger, throws EOleSysError, which is why the typed accessors
// below check FTriggerType first.
template <class I>
ComPtr<I> TWinTaskTrigger::As() const {
  ComPtr<I> p;
  OleCheck(pTrigger.As(&p));
  return p;
}

// Takes the type from the platform object, then parses the current start boundary only for its
// zone flag, so UseTimeZone makes later start and end writes keep the form the trigger already
// had.
void TWinTaskTrigger::SetTaskTrigger(ITrigger* value) {
  pTrigger = value;
  TASK_TRIGGER_TYPE2 t{};
  OleCheck(pTrigger->get_Type(&t));
  FTriggerType = TriggerTypeFromPlatform(static_cast<int>(t));
  TaskTimeToDateTime(StartTimeBoundary(), UseTimeZone);
}

// Used when the caller already knows the type, as New does after creating the trigger, so the
// platform type is not queried.
void TWinTaskTrigger::SetTaskTrigger(ITrigger* value, TWinTaskTriggerType type) {
  pTrigger = value;
  FTriggerType = type;
  TaskTimeToDateTime(StartTimeBoundary(), UseTimeZone);
}

// The start becomes the clock's current time; the user id takes effect only on logon triggers
// because SetLogonUserId ignores other types.
void TWinTaskTrigger::SetToDefault(std::wstring_view userId) {
  SetStartTime(TaskClock().Now());
  SetLogonUserId(userId);
}

std::wstring TWinTaskTrigger::Id() const { return GetStr(pTrigger.Get(), &ITrigger::get_Id); }
void TWinTaskTrigger::SetId(std::wstring_view v) { PutStr(pTrigger.Get(), &ITrigger::put_Id, v); }
bool TWinTaskTrigger::Enabled() const { return GetBool(pTrigger.Get(), &ITrigger::get_Enabled); }
void TWinTaskTrigger::SetEnabled(bool v) { PutBool(pTrigger.Get(), &ITrigger::put_Enabled, v); }
std::wstring TWinTaskTrigger::StartTimeBoundary() const { return GetStr(pTrigger.Get(), &ITrigger::get_StartBoundary); }
// An empty or unreadable boundary gives 0.
TDateTime TWinTaskTrigger::StartTime() const { return TaskTimeToDateTime(StartTimeBoundary()); }
void TWinTaskTrigger::SetStartTime(TDateTime v) {
  // A start below 1 writes an empty boundary; otherwise the zone form follows UseTimeZone.
  PutStr(pTrigger.Get(), &ITrigger::put_StartBoundary, DateTimeToTaskTime(v, UseTimeZone));
}
TDateTime TWinTaskTrigger::EndTime() const { return TaskTimeToDateTime(GetStr(pTrigger.Get(), &ITrigger::get_EndBoundary)); }
void TWinTaskTrigger::SetEndTime(TDateTime v) {
  PutStr(pTrigger.Get(), &ITrigger::put_EndBoundary, DateTimeToTaskTime(v, UseTimeZone));
}
uint32_t TWinTaskTrigger::ExecutionTimeLimit() const {
  return DurationToSeconds(GetStr(pTrigger.Get(), &ITrigger::get_ExecutionTimeLimit));
}
void TWinTaskTrigger::SetExecutionTimeLimit(uint32_t s) {
  PutStr(pTrigger.Get(), &ITrigger::put_ExecutionTimeLimit, SecondsToDuration(s));
}

// Fetched anew on each call; the repetition accessors below each make their own round trip.
ComPtr<IRepetitionPattern> TWinTaskTrigger::Repetition() const {
  ComPtr<IRepetitionPattern> r;
  OleCheck(pTrigger->get_Repetition(&r));
  return r;
}
uint32_t TWinTaskTrigger::Interval() const {
  return DurationToSeconds(GetStr(Repetition().Get(), &IRepetitionPattern::get_Interval));
}
void TWinTaskTrigger::SetInterval(uint32_t s) {
  PutStr(Repetition().Get(), &IRepetitionPattern::put_Interval, SecondsToDuration(s));
}
uint32_t TWinTaskTrigger::Duration() const {
  return DurationToSeconds(GetStr(Repetition().Get(), &IRepetitionPattern::get_Duration));
}
void TWinTaskTrigger::SetDuration(uint32_t s) {
  PutStr(Repetition().Get(), &IRepetitionPattern::put_Duration, SecondsToDuration(s));
}
bool TWinTaskTrigger::StopAtDurationEnd() const {
  return GetBool(Repetition().Get(), &IRepetitionPattern::get_StopAtDurationEnd);
}
void TWinTaskTrigger::SetStopAtDurationEnd(bool v) {
  PutBool(Repetition().Get(), &IRepetitionPattern::put_StopAtDurationEnd, v);
}

// Only event, boot and logon triggers carry a delay; other types report 0 and SetDelay leaves them
// untouched.
uint32_t TWinTaskTrigger::Delay() const {
  switch (FTriggerType) {
    case TT::ttEvent: return DurationToSeconds(GetStr(As<IEventTrigger>().Get(), &IEventTrigger::get_Delay));
    case TT::ttBoot: return DurationToSeconds(GetStr(As<IBootTrigger>().Get(), &IBootTrigger::get_Delay));
    case TT::ttLogon: return DurationToSeconds(GetStr(As<ILogonTrigger>().Get(), &ILogonTrigger::get_Delay));
    default: return 0;
  }
}
void TWinTaskTrigger::SetDelay(uint32_t s) {
  std::wstring d = SecondsToDuration(s);
  switch (FTriggerType) {
    case TT::ttEvent: PutStr(As<IEventTrigger>().Get(), &IEventTrigger::put_Delay, d); break;
    case TT::ttBoot: PutStr(As<IBootTrigger>().Get(), &IBootTrigger::put_Delay, d); break;
    case TT::ttLogon: PutStr(As<ILogonTrigger>().Get(), &ILogonTrigger::put_Delay, d); break;
    default: break;
  }
}

// Only time, daily, weekly and both monthly types carry a random delay; others report 0 and are
// left unchanged by SetRandomDelay.
uint32_t TWinTaskTrigger::RandomDelay() const {
  switch (FTriggerType) {
    case TT::ttTime: return DurationToSeconds(GetStr(As<ITimeTrigger>().Get(), &ITimeTrigger::get_RandomDelay));
    case TT::ttDaily: return DurationToSeconds(GetStr(As<IDailyTrigger>().Get(), &IDailyTrigger::get_RandomDelay));
    case TT::ttWeekly: return DurationToSeconds(GetStr(As<IWeeklyTrigger>().Get(), &IWeeklyTrigger::get_RandomDelay));
    case TT::ttMonthly: return DurationToSeconds(GetStr(As<IMonthlyTrigger>().Get(), &IMonthlyTrigger::get_RandomDelay));
    case TT::ttMonthlyDow:
      return DurationToSeconds(GetStr(As<IMonthlyDOWTrigger>().Get(), &IMonthlyDOWTrigger::get_RandomDelay));
    default: return 0;
  }
}
void TWinTaskTrigger::SetRandomDelay(uint32_t s) {
  std::wstring d = SecondsToDuration(s);
  switch (FTriggerType) {
    case TT::ttTime: PutStr(As<ITimeTrigger>().Get(), &ITimeTrigger::put_RandomDelay, d); break;
    case TT::ttDaily: PutStr(As<IDailyTrigger>().Get(), &IDailyTrigger::put_RandomDelay, d); break;
    case TT::ttWeekly: PutStr(As<IWeeklyTrigger>().Get(), &IWeeklyTrigger::put_RandomDelay, d); break;
    case TT::ttMonthly: PutStr(As<IMonthlyTrigger>().Get(), &IMonthlyTrigger::put_RandomDelay, d); break;
    case TT::ttMonthlyDow: PutStr(As<IMonthlyDOWTrigger>().Get(), &IMonthlyDOWTrigger::put_RandomDelay, d); break;
    default: break;
  }
}

// Non-daily triggers report 0.
int16_t TWinTaskTrigger::DaysInterval() const {
  if (FTriggerType != TT::ttDaily) return 0;
  short v = 0;
  OleCheck(As<IDailyTrigger>()->get_DaysInterval(&v));
  return v;
}
void TWinTaskTrigger::SetDaysInterval(int16_t v) {
  // Values below 1 are ignored, as is any non-daily trigger.
  if (FTriggerType == TT::ttDaily && v > 0) OleCheck(As<IDailyTrigger>()->put_DaysInterval(v));
}

// Weekly and monthly-by-weekday triggers share the day mask; only the low seven bits are kept, and
// other types report 0.
int TWinTaskTrigger::DaysOfWeek() const {
  short v = 0;
  if (FTriggerType == TT::ttWeekly)
    OleCheck(As<IWeeklyTrigger>()->get_DaysOfWeek(&v));
  else if (FTriggerType == TT::ttMonthlyDow)
    OleCheck(As<IMonthlyDOWTrigger>()->get_DaysOfWeek(&v));
  return v & 0x7F;
}
void TWinTaskTrigger::SetDaysOfWeek(int v) {
  // A mask must name at least one day and no bit above the seventh, so 0 and values over 127 are
  // ignored.
  if (v < 1 || v > 127) return;
  if (FTriggerType == TT::ttWeekly)
    OleCheck(As<IWeeklyTrigger>()->put_DaysOfWeek(static_cast<short>(v)));
  else if (FTriggerType == TT::ttMonthlyDow)
    OleCheck(As<IMonthlyDOWTrigger>()->put_DaysOfWeek(static_cast<short>(v)));
}

int TWinTaskTrigger::WeeksInterval() const {
  if (FTriggerType != TT::ttWeekly) return 0;
  short v = 0;
  OleCheck(As<IWeeklyTrigger>()->get_WeeksInterval(&v));
  return v;
}
void TWinTaskTrigger::SetWeeksInterval(int v) {
  // Values below 1 and non-weekly triggers are ignored.
  if (FTriggerType == TT::ttWeekly && v > 0) OleCheck(As<IWeeklyTrigger>()->put_WeeksInterval(static_cast<short>(v)));
}

// Bits 0 to 3 are the first to fourth weeks and bit 4 (16) the last week; the platform keeps the
// last week as its own flag, which is merged back into bit 4 here. Weeks mask 1 plus the flag
// reads as 17.
int TWinTaskTrigger::WeeksOfMonth() const {
  if (FTriggerType != TT::ttMonthlyDow) return 0;
  short v = 0;
  OleCheck(As<IMonthlyDOWTrigger>()->get_WeeksOfMonth(&v));
  int r = v & 0x1F;
  if (RunOnLastWeekOfMonth()) r |= 16;
  return r;
}
// Accepts 1 to 31; the mask is written as given and the separate last-week flag is then set from
// bit 4, so 16 alone sets both.
void TWinTaskTrigger::SetWeeksOfMonth(int v) {
  if (FTriggerType != TT::ttMonthlyDow || v < 1 || v > 31) return;
  OleCheck(As<IMonthlyDOWTrigger>()->put_WeeksOfMonth(static_cast<short>(v)));
  SetRunOnLastWeekOfMonth((v & 16) != 0);
}
bool TWinTaskTrigger::RunOnLastWeekOfMonth() const {
  if (FTriggerType != TT::ttMonthlyDow) return false;
  return GetBool(As<IMonthlyDOWTrigger>().Get(), &IMonthlyDOWTrigger::get_RunOnLastWeekOfMonth);
}
void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool v) {
  if (FTriggerType == TT::ttMonthlyDow)
    PutBool(As<IMonthlyDOWTrigger>().Get(), &IMonthlyDOWTrigger::put_RunOnLastWeekOfMonth, v);
}

// Bits 0 to 30 stand for days 1 to 31 and bit 31 comes from the last-day flag; days 1 and 15 plus
// the last day give 0x80004001, which is negative as an int.
int TWinTaskTrigger::DaysOfMonth() const {
  if (FTriggerType != TT::ttMonthly) return 0;
  long v = 0;
  OleCheck(As<IMonthlyTrigger>()->get_DaysOfMonth(&v));
  uint32_t r = static_cast<uint32_t>(v) & 0x7FFFFFFFu;
  if (RunOnLastDayOfMonth()) r |= 0x80000000u;
  return static_cast<int>(r);
}
// Only a mask of 0 is ignored; a negative int is valid because it only means bit 31 is set.
void TWinTaskTrigger::SetDaysOfMonth(int v) {
  if (FTriggerType != TT::ttMonthly || v == 0) return;
  // bit 31 is the last day, which the platform keeps as its own flag
  uint32_t mask = static_cast<uint32_t>(v);
  OleCheck(As<IMonthlyTrigger>()->put_DaysOfMonth(static_cast<long>(mask & 0x7FFFFFFFu)));
  SetRunOnLastDayOfMonth((mask & 0x80000000u) != 0);
}
bool TWinTaskTrigger::RunOnLastDayOfMonth() const {
  if (FTriggerType != TT::ttMonthly) return false;
  return GetBool(As<IMonthlyTrigger>().Get(), &IMonthlyTrigger::get_RunOnLastDayOfMonth);
}
void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool v) {
  if (FTriggerType == TT::ttMonthly) PutBool(As<IMonthlyTrigger>().Get(), &IMonthlyTrigger::put_RunOnLastDayOfMonth, v);
}

// Bits 0 to 11 stand for January to December, shared by both monthly types; others report 0.
int TWinTaskTrigger::MonthsOfYear() const {
  short v = 0;
  if (FTriggerType == TT::ttMonthly)
    OleCheck(As<IMonthlyTrigger>()->get_MonthsOfYear(&v));
  else if (FTriggerType == TT::ttMonthlyDow)
    OleCheck(As<IMonthlyDOWTrigger>()->get_MonthsOfYear(&v));
  return v & 0xFFF;
}
void TWinTaskTrigger::SetMonthsOfYear(int v) {
  // At least one month and no bit above December is required.
  if (v < 1 || v > 4095) return;
  if (FTriggerType == TT::ttMonthly)
    OleCheck(As<IMonthlyTrigger>()->put_MonthsOfYear(static_cast<short>(v)));
  else if (FTriggerType == TT::ttMonthlyDow)
    OleCheck(As<IMonthlyDOWTrigger>()->put_MonthsOfYear(static_cast<short>(v)));
}

// Triggers other than logon have no user id and report an empty string.
std::wstring TWinTaskTrigger::LogonUserId() const {
  if (FTriggerType != TT::ttLogon) return {};
  return GetStr(As<ILogonTrigger>().Get(), &ILogonTrigger::get_UserId);
}
void TWinTaskTrigger::SetLogonUserId(std::wstring_view v) {
  if (FTriggerType == TT::ttLogon) PutStr(As<ILogonTrigger>().Get(), &ILogonTrigger::put_UserId, v);
}
// Only event triggers have a subscription query; others report an empty string and ignore writes.
std::wstring TWinTaskTrigger::Subscription() const {
  if (FTriggerType != TT::ttEvent) return {};
  return GetStr(As<IEventTrigger>().Get(), &IEventTrigger::get_Subscription);
}
void TWinTaskTrigger::SetSubscription(std::wstring_view v) {
  if (FTriggerType == TT::ttEvent) PutStr(As<IEventTrigger>().Get(), &IEventTrigger::put_Subscription, v);
}

namespace {

// Joins with ", "; an empty list gives an empty string.
std::wstring JoinList(const std::vector<std::wstring>& items) {
  std::wstring r;
  for (const auto& s : items) {
    if (!r.empty()) r += L", ";
    r += s;
  }
  return r;
}

std::wstring DayList(int mask) {
  std::vector<std::wstring> r;
  // Mask 0b11 gives Sunday then Monday, named in the user's locale.
  for (int i = 0; i < 7; ++i)  // Sunday first; the locale numbers Monday as day 1
    if (mask & (1 << i)) r.push_back(LocaleText(i == 0 ? LOCALE_SDAYNAME7 : LOCALE_SDAYNAME1 + i - 1));
  return JoinList(r);
}

// Bit i maps to the locale's name of month i + 1, so 0b101 gives January and March.
std::wstring MonthList(int mask) {
  std::vector<std::wstring> r;
  for (int i = 0; i < 12; ++i)
    if (mask & (1 << i)) r.push_back(LocaleText(LOCALE_SMONTHNAME1 + i));
  return JoinList(r);
}

// Bit 4 is the "Last" week, matching WeeksOfMonth.
std::wstring WeekList(int mask) {
  static const wchar_t* const kWeeks[] = {L"First", L"Second", L"Third", L"Fourth", L"Last"};
  std::vector<std::wstring> r;
  for (int i = 0; i < 5; ++i)
    if (mask & (1 << i)) r.push_back(_(kWeeks[i]));
  return JoinList(r);
}

// Bit 31 is written as "Last" after the numbered days, so 0x80004001 gives "1, 15, Last".
std::wstring MonthDayList(uint32_t mask) {
  std::vector<std::wstring> r;
  for (int i = 0; i < 31; ++i)
    if (mask & (1u << i)) r.push_back(std::to_wstring(i + 1));
  if (mask & 0x80000000u) r.push_back(_(L"Last"));
  return JoinList(r);
}

// Uses the largest whole unit and drops the remainder: 5400 seconds gives one hour, so the
// singular "every hour", and 7200 gives "every 2 hours".
std::wstring PeriodText(uint32_t s) {
  if (s >= 86400) return PluralText(_(L"every day"), _(L"every %u days"), static_cast<int>(s / 86400));
  if (s / 3600) return PluralText(_(L"every hour"), _(L"every %u hours"), static_cast<int>(s / 3600));
  if (s / 60) return PluralText(_(L"every minute"), _(L"every %u minutes"), static_cast<int>(s / 60));
  return PluralText(_(L"every second"), _(L"every %u seconds"), static_cast<int>(s));
}

// The length of a repetition, in its largest unit.
std::wstring AmountText(uint32_t s) {
  // 0 seconds falls through to the plural "%u seconds" with 0.
  if (s >= 86400) return PluralText(_(L"1 day"), _(L"%u days"), static_cast<int>(s / 86400));
  if (s / 3600) return PluralText(_(L"1 hour"), _(L"%u hours"), static_cast<int>(s / 3600));
  if (s / 60) return PluralText(_(L"1 minute"), _(L"%u minutes"), static_cast<int>(s / 60));
  return PluralText(_(L"1 second"), _(L"%u seconds"), static_cast<int>(s));
}

}  // namespace

// Builds a readable summary from the start boundary and the type's own fields. The switch goes by
// the raw platform type, so types without a case, session-state change and custom among them, read
// "Unknown". Date and time are always computed but only some texts use them.
std::wstring TWinTaskTrigger::TriggerString() const {
  TDateTime start = TaskTimeToDateTime(StartTimeBoundary());
  std::wstring time = HourMinuteText(start), date = ShortDateText(start);
  TASK_TRIGGER_TYPE2 t{};
  OleCheck(pTrigger->get_Type(&t));
  // The starting phrase is added only when a start boundary is set.
  auto startSuffix = [&]() -> std::wstring {
    return start >= 1 ? SafeFormatTask(_(L", starting at %0:s on %1:s"), time, date) : std::wstring();
  };
  switch (static_cast<int>(t)) {
    case 0: return _(L"On an event") + startSuffix();
    case 1: return SafeFormatTask(_(L"At %0:s on %1:s"), time, date);
    case 2: {
      int days = DaysInterval();
      // An interval of 0 or 1 reads as every day; the repetition text is only added on the
      // multi-day branch below.
      if (days < 2) return SafeFormatTask(_(L"At %s every day"), time);
      std::wstring r = SafeFormatTask(_(L"At %0:s every %1:u days"), time, days);
      // The raw interval text is tested, so an empty interval means no repetition clause.
      if (!GetStr(Repetition().Get(), &IRepetitionPattern::get_Interval).empty())
        r += SafeFormatTask(_(L" - After triggered, repeat %0:s for a duration of %1:s"), PeriodText(Interval()),
                            AmountText(Duration()));
      return r;
    }
    case 3: {
      int weeks = WeeksInterval();
      // A weeks interval below 2 reads as every week.
      if (weeks < 2) return SafeFormatTask(_(L"At %0:s every %1:s of every week, starting %2:s"), time, DayList(DaysOfWeek()), date);
      return SafeFormatTask(_(L"At %0:s every %1:s of every %2:u weeks, starting %3:s"), time, DayList(DaysOfWeek()), weeks, date);
    }
    case 4:
      return SafeFormatTask(_(L"At %0:s on %1:s of %2:s, starting %3:s"), time,
                            MonthDayList(static_cast<uint32_t>(DaysOfMonth())), MonthList(MonthsOfYear()), date);
    case 5:
      return SafeFormatTask(_(L"Runs on the %0:s %1:s, each %2:s starting %3:s"), WeekList(WeeksOfMonth()),
                            DayList(DaysOfWeek()), MonthList(MonthsOfYear()), date);
    case 6: return _(L"When computer is idle");
    case 7: return _(L"When task is created or modified");
    case 8: return _(L"At system startup") + startSuffix();
    case 9: {
      std::wstring user = LogonUserId();
      return (user.empty() ? _(L"At logon of any user") : SafeFormatTask(_(L"At logon of %s"), user)) + startSuffix();
    }
    default: return _(L"Unknown");
  }
}

// ---- actions ----

void TWinTaskAction::SetTaskAction(IAction* value) {
  // The action type is looked up once here and kept in FActionType.
  pAction = value;
  FActionType = ActionType();
}

// Platform types 5, 6 and 7 map to COM handler, mail and message; anything else, 0 included, reads
// as an exec action.
TWinTaskActionType TWinTaskAction::ActionType() const {
  TASK_ACTION_TYPE t{};
  OleCheck(pAction->get_Type(&t));
  switch (static_cast<int>(t)) {
    case 5: return TWinTaskActionType::taCom;
    case 6: return TWinTaskActionType::taMail;
    case 7: return TWinTaskActionType::taMessage;
    default: return TWinTaskActionType::taExec;
  }
}

std::wstring TWinTaskAction::Id() const { return GetStr(pAction.Get(), &IAction::get_Id); }
void TWinTaskAction::SetId(std::wstring_view v) { PutStr(pAction.Get(), &IAction::put_Id, v); }

// QueryInterface for IExecAction; a non-exec action throws, so the path, argument and directory
// accessors suit only taExec actions.
ComPtr<IExecAction> TWinTaskAction::Exec() const {
  ComPtr<IExecAction> e;
  OleCheck(pAction.As(&e));
  return e;
}
// The path is read without surrounding quotes but written exactly as given.
std::wstring TWinTaskAction::ApplicationPath() const { return RemoveQuotes(GetStr(Exec().Get(), &IExecAction::get_Path)); }
void TWinTaskAction::SetApplicationPath(std::wstring_view v) { PutStr(Exec().Get(), &IExecAction::put_Path, v); }
std::wstring TWinTaskAction::Arguments() const { return GetStr(Exec().Get(), &IExecAction::get_Arguments); }
void TWinTaskAction::SetArguments(std::wstring_view v) { PutStr(Exec().Get(), &IExecAction::put_Arguments, v); }
std::wstring TWinTaskAction::WorkingDirectory() const { return GetStr(Exec().Get(), &IExecAction::get_WorkingDirectory); }
void TWinTaskAction::SetWorkingDirectory(std::wstring_view v) { PutStr(Exec().Get(), &IExecAction::put_WorkingDirectory, v); }

// ---- collections ----

namespace {

// Fetched from the definition on each call, so the collection always reflects the current
// definition.
ComPtr<ITriggerCollection> TriggerCollection(ITaskDefinition* d) {
  ComPtr<ITriggerCollection> c;
  OleCheck(d->get_Triggers(&c));
  return c;
}

ComPtr<IActionCollection> ActionCollection(ITaskDefinition* d) {
  ComPtr<IActionCollection> c;
  OleCheck(d->get_Actions(&c));
  return c;
}

}  // namespace

// Creates the trigger in the definition first and then wraps it with the requested type, so the
// definition and the wrapper list grow together. A failed Create throws before anything is added.
TWinTaskTrigger& TWinTaskTriggers::New(TWinTaskTriggerType type) {
  ComPtr<ITrigger> t;
  OleCheck(TriggerCollection(FTask.Definition())->Create(PlatformTriggerType(type), &t));
  return Add(t.Get(), type);
}

// Items are held by unique_ptr, so the returned reference stays valid when the vector reallocates.
TWinTaskTrigger& TWinTaskTriggers::Add(ITrigger* trigger, TWinTaskTriggerType type) {
  auto item = std::make_unique<TWinTaskTrigger>();
  item->SetTaskTrigger(trigger, type);
  FItems.push_back(std::move(item));
  return *FItems.back();
}

TWinTaskTrigger& TWinTaskTriggers::Add(ITrigger* trigger) {
  auto item = std::make_unique<TWinTaskTrigger>();
  item->SetTaskTrigger(trigger);
  FItems.push_back(std::move(item));
  return *FItems.back();
}

// The platform collection is cleared first; if that throws, the wrappers stay in place.
void TWinTaskTriggers::ClearAll() {
  OleCheck(TriggerCollection(FTask.Definition())->Clear());
  FItems.clear();
}

// Platform collections count from 1, hence index + 1. The wrapper is erased only after the
// platform removal succeeds, keeping both lists aligned; the index is not checked here, and
// TWinTask::DeleteAction and DeleteTrigger check it first.
void TWinTaskTriggers::Remove(int index) {
  TVariant v(static_cast<long>(index + 1));
  OleCheck(TriggerCollection(FTask.Definition())->Remove(v.V));
  FItems.erase(FItems.begin() + index);
}

TWinTaskTrigger& TWinTaskTriggers::operator[](int index) const {
  // Out-of-range indexes throw EListError naming the index.
  if (index < 0 || index >= Count()) throw EListError(SafeFormat(L"List index out of bounds (%d)", index));
  return *FItems[index];
}

TWinTaskAction& TWinTaskActions::New(TWinTaskActionType type) {
  // The enum's order is mapped to platform values 0, 5, 6 and 7, the same values ActionType reads
  // back.
  static const int kPlatform[] = {0, 5, 6, 7};
  ComPtr<IAction> a;
  OleCheck(ActionCollection(FTask.Definition())->Create(static_cast<TASK_ACTION_TYPE>(kPlatform[static_cast<int>(type)]), &a));
  return Add(a.Get());
}

TWinTaskAction& TWinTaskActions::Add(IAction* action) {
  auto item = std::make_unique<TWinTaskAction>();
  item->SetTaskAction(action);
  FItems.push_back(std::move(item));
  return *FItems.back();
}

void TWinTaskActions::ClearAll() {
  OleCheck(ActionCollection(FTask.Definition())->Clear());
  FItems.clear();
}

void TWinTaskActions::Remove(int index) {
  TVariant v(static_cast<long>(index + 1));
  OleCheck(ActionCollection(FTask.Definition())->Remove(v.V));
  FItems.erase(FItems.begin() + index);
}

TWinTaskAction& TWinTaskActions::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError(SafeFormat(L"List index out of bounds (%d)", index));
  return *FItems[index];
}

// ---- settings ----

uint32_t TWinTaskIdleSettings::IdleDuration() const {
  return DurationToSeconds(GetStr(pIdleSettings.Get(), &IIdleSettings::get_IdleDuration));
}
void TWinTaskIdleSettings::SetIdleDuration(uint32_t s) { PutStr(pIdleSettings.Get(), &IIdleSettings::put_IdleDuration, SecondsToDuration(s)); }
uint32_t TWinTaskIdleSettings::WaitTimeout() const {
  return DurationToSeconds(GetStr(pIdleSettings.Get(), &IIdleSettings::get_WaitTimeout));
}
void TWinTaskIdleSettings::SetWaitTimeout(uint32_t s) { PutStr(pIdleSettings.Get(), &IIdleSettings::put_WaitTimeout, SecondsToDuration(s)); }
bool TWinTaskIdleSettings::RestartOnIdle() const { return GetBool(pIdleSettings.Get(), &IIdleSettings::get_RestartOnIdle); }
void TWinTaskIdleSettings::SetRestartOnIdle(bool v) { PutBool(pIdleSettings.Get(), &IIdleSettings::put_RestartOnIdle, v); }
bool TWinTaskIdleSettings::StopOnIdleEnd() const { return GetBool(pIdleSettings.Get(), &IIdleSettings::get_StopOnIdleEnd); }
void TWinTaskIdleSettings::SetStopOnIdleEnd(bool v) { PutBool(pIdleSettings.Get(), &IIdleSettings::put_StopOnIdleEnd, v); }

TWinTaskSettings::TWinTaskSettings(ITaskSettings* s) : pSettings(s) {}

TWinTaskIdleSettings& TWinTaskSettings::IdleSettings() {
  // taken on first use, so that a service without idle settings still serves the rest
  if (!FIdleSettings) {
    ComPtr<IIdleSettings> idle;
    OleCheck(pSettings->get_IdleSettings(&idle));
    // Created once and cached; later calls return the same wrapper.
    FIdleSettings = std::make_unique<TWinTaskIdleSettings>(idle.Get());
  }
  return *FIdleSettings;
}

// Defines a getter and setter for one boolean ITaskSettings property: the first argument names the
// wrapper member and the second the platform property, so RunIfMissed reads and writes
// StartWhenAvailable.
#define HV_BOOL_SETTING(Name, Platform)                                                                    \
  bool TWinTaskSettings::Name() const { return GetBool(pSettings.Get(), &ITaskSettings::get_##Platform); } \
  void TWinTaskSettings::Set##Name(bool v) { PutBool(pSettings.Get(), &ITaskSettings::put_##Platform, v); }
HV_BOOL_SETTING(AllowDemandStart, AllowDemandStart)
HV_BOOL_SETTING(AllowHardTerminate, AllowHardTerminate)
HV_BOOL_SETTING(DisallowOnBatteries, DisallowStartIfOnBatteries)
HV_BOOL_SETTING(Hidden, Hidden)
HV_BOOL_SETTING(RunIfMissed, StartWhenAvailable)
HV_BOOL_SETTING(RunOnlyIfIdle, RunOnlyIfIdle)
HV_BOOL_SETTING(RunOnlyIfNetwork, RunOnlyIfNetworkAvailable)
HV_BOOL_SETTING(StopOnBatteries, StopIfGoingOnBatteries)
HV_BOOL_SETTING(WakeToRun, WakeToRun)
#undef HV_BOOL_SETTING

TWinTaskCompatibility TWinTaskSettings::Compatibility() const {
  // The platform level is clamped to 0 to 4, so a value above the known range reads as tcWin10 and
  // a negative one as tcAT.
  TASK_COMPATIBILITY c{};
  OleCheck(pSettings->get_Compatibility(&c));
  int v = static_cast<int>(c);
  return static_cast<TWinTaskCompatibility>(v < 0 ? 0 : v > 4 ? 4 : v);
}
void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility v) {
  OleCheck(pSettings->put_Compatibility(static_cast<TASK_COMPATIBILITY>(static_cast<int>(v))));
}

// Empty text reads as -1; otherwise whole hours are returned, so "PT0S" gives 0 and "PT90M" gives
// 1.
int TWinTaskSettings::DeleteExpiredTaskAfter() const {
  std::wstring s = GetStr(pSettings.Get(), &ITaskSettings::get_DeleteExpiredTaskAfter);
  return s.empty() ? -1 : static_cast<int>(DurationToSeconds(s) / 3600);
}
void TWinTaskSettings::SetDeleteExpiredTaskAfter(int hours) {
  // A negative count writes empty text and 0 writes "PT0S", because SecondsToDuration(0) would
  // give empty text that reads back as -1.
  std::wstring s = hours < 0 ? std::wstring() : hours == 0 ? std::wstring(L"PT0S") : SecondsToDuration(static_cast<uint32_t>(hours) * 3600);
  PutStr(pSettings.Get(), &ITaskSettings::put_DeleteExpiredTaskAfter, s);
}

// Stored as a duration but exposed in whole hours; minutes and seconds are truncated.
uint32_t TWinTaskSettings::ExecutionTimeLimit() const {
  return DurationToSeconds(GetStr(pSettings.Get(), &ITaskSettings::get_ExecutionTimeLimit)) / 3600;
}
void TWinTaskSettings::SetExecutionTimeLimit(uint32_t hours) {
  PutStr(pSettings.Get(), &ITaskSettings::put_ExecutionTimeLimit, SecondsToDuration(hours * 3600));
}

TMultipleInstances TWinTaskSettings::MultipleInstances() const {
  TASK_INSTANCES_POLICY p{};
  OleCheck(pSettings->get_MultipleInstances(&p));
  int v = static_cast<int>(p);
  // Values 0 to 3 pass through; anything else reads as parallel.
  return v >= 0 && v <= 3 ? static_cast<TMultipleInstances>(v) : TMultipleInstances::miParallel;
}
void TWinTaskSettings::SetMultipleInstances(TMultipleInstances v) {
  OleCheck(pSettings->put_MultipleInstances(static_cast<TASK_INSTANCES_POLICY>(static_cast<int>(v))));
}

// Platform priorities run 0 (highest) to 10 (lowest): 0 is time critical, 1 highest, 2 and 3
// higher, 4 to 6 normal, 7 and 8 lower, 9 lowest and 10 idle. Values outside 0 to 10 read as
// normal.
TThreadPriority TWinTaskSettings::Priority() const {
  INT p = 0;
  OleCheck(pSettings->get_Priority(&p));
  using P = TThreadPriority;
  static const P kRead[] = {P::tpTimeCritical, P::tpHighest, P::tpHigher, P::tpHigher, P::tpNormal, P::tpNormal,
                            P::tpNormal, P::tpLower, P::tpLower, P::tpLowest, P::tpIdle};
  return p >= 0 && p <= 10 ? kRead[p] : P::tpNormal;
}
void TWinTaskSettings::SetPriority(TThreadPriority v) {
  // Each value written lands in its own slot of kRead: 10 idle, 9 lowest, 7 lower, 5 normal, 3
  // higher, 1 highest and 0 time critical.
  static const INT kWrite[] = {10, 9, 7, 5, 3, 1, 0};
  OleCheck(pSettings->put_Priority(kWrite[static_cast<int>(v)]));
}

uint32_t TWinTaskSettings::RestartCount() const {
  INT n = 0;
  OleCheck(pSettings->get_RestartCount(&n));
  // A negative platform count becomes a large unsigned value.
  return static_cast<uint32_t>(n);
}
void TWinTaskSettings::SetRestartCount(uint32_t v) { OleCheck(pSettings->put_RestartCount(static_cast<INT>(v))); }
uint32_t TWinTaskSettings::RestartInterval() const {
  // Exposed in whole minutes; remaining seconds are truncated.
  return DurationToSeconds(GetStr(pSettings.Get(), &ITaskSettings::get_RestartInterval)) / 60;
}
void TWinTaskSettings::SetRestartInterval(uint32_t minutes) {
  PutStr(pSettings.Get(), &ITaskSettings::put_RestartInterval, SecondsToDuration(minutes * 60));
}

// ---- definitions ----

TWinTask::TWinTask(ITaskDefinition* definition) : pDefinition(definition), FActions(*this), FTriggers(*this) {
  // Settings are wrapped at construction; the trigger and action lists stay empty until Refresh
  // fills them.
  ComPtr<ITaskSettings> s;
  OleCheck(pDefinition->get_Settings(&s));
  FSettings = std::make_unique<TWinTaskSettings>(s.Get());
}

void TWinTask::Refresh() {
  // The wrappers are rebuilt from the definition's 1-based collections, so wrapper index i is
  // platform item i + 1. Refresh has to run after anything replaces the definition's content, as
  // SetXmlText does.
  FTriggers.ClearWrappers();
  FActions.ClearWrappers();
  auto triggers = TriggerCollection(pDefinition.Get());
  LONG n = 0;
  OleCheck(triggers->get_Count(&n));
  for (LONG i = 1; i <= n; ++i) {
    ComPtr<ITrigger> t;
    OleCheck(triggers->get_Item(i, &t));
    FTriggers.Add(t.Get());
  }
  auto actions = ActionCollection(pDefinition.Get());
  OleCheck(actions->get_Count(&n));
  for (LONG i = 1; i <= n; ++i) {
    ComPtr<IAction> a;
    OleCheck(actions->get_Item(i, &a));
    FActions.Add(a.Get());
  }
}

TWinTaskAction& TWinTask::NewAction(TWinTaskActionType type) {
  TWinTaskAction& a = FActions.New(type);
  // The new action is last in the list, so it becomes the selected one.
  SelectedAction = FActions.Count() - 1;
  return a;
}

bool TWinTask::DeleteAction(int index) {
  // An index out of range counts as success, since there is nothing to delete.
  if (index < 0 || index >= FActions.Count()) return true;
  try {
    FActions.Remove(index);
    return true;
  } catch (...) {
    return false;  // the caller reports the refusal
  }
}

bool TWinTask::DeleteTrigger(int index) {
  if (index < 0 || index >= FTriggers.Count()) return true;
  try {
    FTriggers.Remove(index);
    return true;
  } catch (...) {
    return false;  // the caller reports the refusal
  }
}

TWinTaskTrigger& TWinTask::NewTrigger(TWinTaskTriggerType type) {
  TWinTaskTrigger& t = FTriggers.New(type);
  // Logon triggers start with the principal's user id; other types get an empty id, which
  // SetToDefault does not apply.
  t.SetToDefault(type == TWinTaskTriggerType::ttLogon ? UserId() : std::wstring());
  return t;
}

int TWinTask::IndexOfApp(std::wstring_view appFilter) {
  // Clears the selection first, so a miss or an empty filter leaves SelectedAction at -1.
  SelectedAction = -1;
  if (appFilter.empty()) return -1;
  std::wstring filter = AnsiLowerCase(appFilter);
  for (int i = 0; i < FActions.Count(); ++i) {
    if (FActions[i].ActionType() != TWinTaskActionType::taExec) continue;
    std::wstring path = AnsiLowerCase(FActions[i].ApplicationPath());
    // A case-insensitive suffix match on the unquoted exec path: "notepad.exe" matches
    // "C:\Windows\notepad.exe" and also "mynotepad.exe". Non-exec actions are skipped.
    if (path.size() >= filter.size() && path.compare(path.size() - filter.size(), filter.size(), filter) == 0) {
      SelectedAction = i;
      return i;
    }
  }
  return -1;
}

int TWinTask::IndexOfNextExecAction(int fromIndex) {
  SelectedAction = -1;
  // A negative start counts from 0; with no exec action at or after it, -1 is returned and
  // selected.
  for (int i = fromIndex < 0 ? 0 : fromIndex; i < FActions.Count(); ++i)
    if (FActions[i].ActionType() == TWinTaskActionType::taExec) {
      SelectedAction = i;
      break;
    }
  return SelectedAction;
}

// Fetched from the definition on each call.
ComPtr<IRegistrationInfo> TWinTask::RegInfo() const {
  ComPtr<IRegistrationInfo> r;
  OleCheck(pDefinition->get_RegistrationInfo(&r));
  return r;
}

ComPtr<IPrincipal> TWinTask::Principal() const {
  ComPtr<IPrincipal> p;
  OleCheck(pDefinition->get_Principal(&p));
  return p;
}

std::wstring TWinTask::Author() const { return GetStr(RegInfo().Get(), &IRegistrationInfo::get_Author); }
void TWinTask::SetAuthor(std::wstring_view v) { PutStr(RegInfo().Get(), &IRegistrationInfo::put_Author, v); }
std::wstring TWinTask::Description() const { return GetStr(RegInfo().Get(), &IRegistrationInfo::get_Description); }
void TWinTask::SetDescription(std::wstring_view v) { PutStr(RegInfo().Get(), &IRegistrationInfo::put_Description, v); }
std::wstring TWinTask::Documentation() const { return GetStr(RegInfo().Get(), &IRegistrationInfo::get_Documentation); }
void TWinTask::SetDocumentation(std::wstring_view v) { PutStr(RegInfo().Get(), &IRegistrationInfo::put_Documentation, v); }
TDateTime TWinTask::Date() const {
  // the registration date is written without a zone; a suffix is ignored
  std::wstring s = GetStr(RegInfo().Get(), &IRegistrationInfo::get_Date);
  size_t t = s.find(L'T');
  // Keeps the date and the eight characters "HH:MM:SS" after the T, so
  // "2024-05-06T07:08:09.123+02:00" becomes "2024-05-06T07:08:09" and is read as local time.
  if (t != std::wstring::npos && s.size() > t + 9) s.resize(t + 9);
  return TaskTimeToDateTime(s);
}
// Written without a zone, matching how Date reads it.
void TWinTask::SetDate(TDateTime v) { PutStr(RegInfo().Get(), &IRegistrationInfo::put_Date, DateTimeToTaskTime(v, false)); }
std::wstring TWinTask::DisplayName() const { return GetStr(Principal().Get(), &IPrincipal::get_DisplayName); }
void TWinTask::SetDisplayName(std::wstring_view v) { PutStr(Principal().Get(), &IPrincipal::put_DisplayName, v); }
std::wstring TWinTask::GroupId() const { return GetStr(Principal().Get(), &IPrincipal::get_GroupId); }
void TWinTask::SetGroupId(std::wstring_view v) { PutStr(Principal().Get(), &IPrincipal::put_GroupId, v); }
std::wstring TWinTask::Id() const { return GetStr(Principal().Get(), &IPrincipal::get_Id); }
void TWinTask::SetId(std::wstring_view v) { PutStr(Principal().Get(), &IPrincipal::put_Id, v); }
std::wstring TWinTask::UserId() const { return GetStr(Principal().Get(), &IPrincipal::get_UserId); }
void TWinTask::SetUserId(std::wstring_view v) { PutStr(Principal().Get(), &IPrincipal::put_UserId, v); }
TLogonType TWinTask::LogonType() const {
  TASK_LOGON_TYPE t{};
  OleCheck(Principal()->get_LogonType(&t));
  int v = static_cast<int>(t);
  // Values 0 to 6 pass through; anything else reads as ltNone.
  return v >= 0 && v <= 6 ? static_cast<TLogonType>(v) : TLogonType::ltNone;
}
void TWinTask::SetLogonType(TLogonType v) { OleCheck(Principal()->put_LogonType(static_cast<TASK_LOGON_TYPE>(static_cast<int>(v)))); }
bool TWinTask::HighestRunLevel() const {
  TASK_RUNLEVEL_TYPE r{};
  OleCheck(Principal()->get_RunLevel(&r));
  // Any run level other than highest reads as false.
  return r == TASK_RUNLEVEL_HIGHEST;
}
// false writes the LUA run level.
void TWinTask::SetHighestRunLevel(bool v) { OleCheck(Principal()->put_RunLevel(v ? TASK_RUNLEVEL_HIGHEST : TASK_RUNLEVEL_LUA)); }
std::wstring TWinTask::UserData() const { return GetStr(pDefinition.Get(), &ITaskDefinition::get_Data); }
void TWinTask::SetUserData(std::wstring_view v) { PutStr(pDefinition.Get(), &ITaskDefinition::put_Data, v); }
std::wstring TWinTask::XmlText() const { return GetStr(pDefinition.Get(), &ITaskDefinition::get_XmlText); }
void TWinTask::SetXmlText(std::wstring_view v) {
  PutStr(pDefinition.Get(), &ITaskDefinition::put_XmlText, v);
  // New XML replaces the definition's triggers and actions, so the wrapper lists are rebuilt to
  // follow it.
  Refresh();
}

// ---- registered tasks ----

TWinRegisteredTask::TWinRegisteredTask(IRegisteredTask* task) : pRegisteredTask(task) {
  // The name is read once and kept; it does not follow later renames on the platform side.
  FTaskName = GetStr(task, &IRegisteredTask::get_Name);
  ComPtr<ITaskDefinition> d;
  OleCheck(task->get_Definition(&d));
  FTask = std::make_unique<TWinTask>(d.Get());
  // Fills the task's trigger and action wrappers from the definition just fetched.
  FTask->Refresh();
}

bool TWinRegisteredTask::Enabled() const { return GetBool(pRegisteredTask.Get(), &IRegisteredTask::get_Enabled); }
void TWinRegisteredTask::SetEnabled(bool v) { PutBool(pRegisteredTask.Get(), &IRegisteredTask::put_Enabled, v); }

TWinTaskStatus TWinRegisteredTask::Status() const {
  TASK_STATE s{};
  OleCheck(pRegisteredTask->get_State(&s));
  // Platform states 1 to 4 map to disabled, queued, ready and running; any other value reads as
  // unknown.
  switch (static_cast<int>(s)) {
    case 1: return TWinTaskStatus::tsDisabled;
    case 2: return TWinTaskStatus::tsQueued;
    case 3: return TWinTaskStatus::tsReady;
    case 4: return TWinTaskStatus::tsRunning;
    default: return TWinTaskStatus::tsUnknown;
  }
}

TDateTime TWinRegisteredTask::LastRunTime() const {
  DATE d = 0;
  OleCheck(pRegisteredTask->get_LastRunTime(&d));
  // OLE DATE uses the same zero day and unit as TDateTime, so the value is returned unchanged.
  return d;
}
TDateTime TWinRegisteredTask::NextRunTime() const {
  DATE d = 0;
  OleCheck(pRegisteredTask->get_NextRunTime(&d));
  return d;
}
int TWinRegisteredTask::LastResult() const {
  LONG r = 0;
  OleCheck(pRegisteredTask->get_LastTaskResult(&r));
  return r;
}
int TWinRegisteredTask::NumberOfMissedRuns() const {
  LONG r = 0;
  OleCheck(pRegisteredTask->get_NumberOfMissedRuns(&r));
  return r;
}
std::wstring TWinRegisteredTask::Path() const { return RemoveQuotes(GetStr(pRegisteredTask.Get(), &IRegisteredTask::get_Path)); }
std::wstring TWinRegisteredTask::Xml() const { return GetStr(pRegisteredTask.Get(), &IRegisteredTask::get_Xml); }

void TWinRegisteredTask::Run() {
  // An empty VARIANT passes no parameters; the running-task object is released when this method
  // returns.
  TVariant params;  // no parameters
  ComPtr<IRunningTask> running;
  OleCheck(pRegisteredTask->Run(params.V, &running));
}

// Stops every running instance with flags 0.
void TWinRegisteredTask::Stop() { OleCheck(pRegisteredTask->Stop(0)); }

// ---- folders ----

std::wstring TWinTaskSubFolder::Name() const { return GetStr(pTaskFolder.Get(), &ITaskFolder::get_Name); }
std::wstring TWinTaskSubFolder::Path() const { return GetStr(pTaskFolder.Get(), &ITaskFolder::get_Path); }

// Keeps the message and code for callers that only receive -1 or false.
void TWinTaskFolder::SetError(const EOleSysError& e) {
  FErrMsg = e.Message();
  FErrorCode = static_cast<uint32_t>(e.ErrorCode());
}

void TWinTaskFolder::ClearError() {
  FErrMsg.clear();
  FErrorCode = 0;
}

// Rebuilds the task list and then the subfolder list from the folder, each cleared just before it
// is refilled, so a failure midway leaves them partly filled. On failure the error is stored and
// its code returned as uint32_t; callers cast it to int32_t and test for a negative value.
uint32_t TWinTaskFolder::Refresh() {
  try {
    ComPtr<IRegisteredTaskCollection> tasks;
    FTasks.clear();
    OleCheck(pRootFolder->GetTasks(0, &tasks));
    LONG n = 0;
    OleCheck(tasks->get_Count(&n));
    for (LONG i = 1; i <= n; ++i) {
      TVariant index(i);
      ComPtr<IRegisteredTask> t;
      OleCheck(tasks->get_Item(index.V, &t));
      auto task = std::make_unique<TWinRegisteredTask>(t.Get());
      task->Refresh();
      // TaskIndex is the task's position in FTasks.
      task->TaskIndex = static_cast<int>(FTasks.size());
      FTasks.push_back(std::move(task));
    }
    ComPtr<ITaskFolderCollection> folders;
    FFolders.clear();
    OleCheck(pRootFolder->GetFolders(0, &folders));
    OleCheck(folders->get_Count(&n));
    for (LONG i = 1; i <= n; ++i) {
      TVariant index(i);
      ComPtr<ITaskFolder> f;
      OleCheck(folders->get_Item(index.V, &f));
      FFolders.push_back(std::make_unique<TWinTaskSubFolder>(f.Get()));
    }
    FErrorCode = 0;
    return 0;
  } catch (const EOleSysError& e) {
    SetError(e);
    return FErrorCode;
  }
}

// Compares with the cached task names, ignoring case under the user's locale; -1 when none
// matches.
int TWinTaskFolder::IndexOfTask(std::wstring_view taskName) const {
  for (size_t i = 0; i < FTasks.size(); ++i)
    if (CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, FTasks[i]->TaskName().data(),
                        static_cast<int>(FTasks[i]->TaskName().size()), taskName.data(), static_cast<int>(taskName.size()),
                        nullptr, nullptr, 0) == CSTR_EQUAL)
      return static_cast<int>(i);
  return -1;
}

// Folder names are fetched from the platform on each pass, ignoring case under the user's locale.
int TWinTaskFolder::IndexOfFolder(std::wstring_view folderName) const {
  for (size_t i = 0; i < FFolders.size(); ++i) {
    std::wstring name = FFolders[i]->Name();
    if (CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, name.data(), static_cast<int>(name.size()),
                        folderName.data(), static_cast<int>(folderName.size()), nullptr, nullptr, 0) == CSTR_EQUAL)
      return static_cast<int>(i);
  }
  return -1;
}

// Registers or updates the definition under taskName. Token logons send no user or password and
// service logons send no password; the remaining strings go as BSTR variants and the security
// descriptor as an empty string. Returns the new index after reloading the folder, or -1 with the
// error stored.
int TWinTaskFolder::RegisterTask(std::wstring_view taskName, TWinTask& task, std::wstring_view userName,
                                 std::wstring_view password) {
  ClearError();
  try {
    TLogonType logon = task.LogonType();
    std::wstring user(userName), pwd(password);
    if (logon == TLogonType::ltToken) {
      user.clear();
      pwd.clear();
    } else if (logon == TLogonType::ltService) {
      pwd.clear();
    }
    TBStr name(taskName);
    TVariant vUser(user), vPwd(pwd), sddl(std::wstring_view{});
    ComPtr<IRegisteredTask> registered;
    OleCheck(pRootFolder->RegisterTaskDefinition(name, task.Definition(), TASK_CREATE_OR_UPDATE, vUser.V, vPwd.V,
                                                 static_cast<TASK_LOGON_TYPE>(static_cast<int>(logon)), sddl.V, &registered));
    // The returned registered task is dropped; Refresh below reloads the folder's list instead.
    registered.Reset();
    uint32_t r = Refresh();
    // Refresh gives 0 on success or a failing code, which is negative when cast back to a signed
    // value.
    if (static_cast<int32_t>(r) < 0) return -1;
    return IndexOfTask(taskName);
  } catch (const EOleSysError& e) {
    SetError(e);
    return -1;
  }
}

bool TWinTaskFolder::DeleteTask(std::wstring_view taskName) {
  ClearError();
  try {
    TBStr name(taskName);
    OleCheck(pRootFolder->DeleteTask(name, 0));
    // Success requires both the deletion and the reload that follows it.
    return static_cast<int32_t>(Refresh()) >= 0;
  } catch (const EOleSysError& e) {
    SetError(e);
    return false;
  }
}

int TWinTaskFolder::CreateFolder(std::wstring_view folderName) {
  ClearError();
  try {
    TBStr name(folderName);
    TVariant sddl(std::wstring_view{});
    ComPtr<ITaskFolder> folder;
    OleCheck(pRootFolder->CreateFolder(name, sddl.V, &folder));
    // The new folder's index is looked up by name after the reload; -1 if the reload failed.
    if (static_cast<int32_t>(Refresh()) < 0) return -1;
    return IndexOfFolder(folderName);
  } catch (const EOleSysError& e) {
    SetError(e);
    return -1;
  }
}

bool TWinTaskFolder::DeleteFolder(std::wstring_view folderName) {
  ClearError();
  try {
    TBStr name(folderName);
    OleCheck(pRootFolder->DeleteFolder(name, 0));
    // Success requires both the deletion and the reload that follows it.
    return static_cast<int32_t>(Refresh()) >= 0;
  } catch (const EOleSysError& e) {
    SetError(e);
    return false;
  }
}

TWinRegisteredTask& TWinTaskFolder::Tasks(int index) const {
  if (index < 0 || index >= TaskCount()) throw EListError(SafeFormat(L"List index out of bounds (%d)", index));
  return *FTasks[index];
}

TWinTaskSubFolder& TWinTaskFolder::Folders(int index) const {
  if (index < 0 || index >= FolderCount()) throw EListError(SafeFormat(L"List index out of bounds (%d)", index));
  return *FFolders[index];
}

std::wstring TWinTaskFolder::FolderName() const {
  std::wstring n = GetStr(pRootFolder.Get(), &ITaskFolder::get_Name);
  // The root folder's name "\" is reported as an empty string.
  return n == L"\\" ? std::wstring() : n;
}

std::wstring TWinTaskFolder::FolderPath() const { return GetStr(pRootFolder.Get(), &ITaskFolder::get_Path); }

// ---- the scheduler ----

unsigned ITaskPlatform::MajorVersion() { return WindowsMajorVersion(); }
// Asks the local service manager for the "schedule" service; any failure reads as not running.
bool ITaskPlatform::ServiceRunning() { return GetServiceState(L"", L"schedule") == SERVICE_RUNNING; }
// Sets process-wide COM security with packet authentication and impersonation. Callers treat
// kTaskSecurityAlreadySet as success.
HRESULT ITaskPlatform::InitSecurity() {
  return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE,
                              nullptr, EOAC_NONE, nullptr);
}
// Creates the scheduler service object in process.
HRESULT ITaskPlatform::CreateService(ITaskService** service) {
  return CoCreateInstance(__uuidof(TaskScheduler), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                          reinterpret_cast<void**>(service));
}

namespace {
ITaskPlatform* gTaskPlatform = nullptr;
}

// Returns the installed platform or a function-local default; the installed pointer is not owned
// and has to stay alive while it is set.
ITaskPlatform& TaskPlatform() {
  static ITaskPlatform system;
  return gTaskPlatform ? *gTaskPlatform : system;
}

void SetTaskPlatform(ITaskPlatform* platform) { gTaskPlatform = platform; }

// FResult keeps the first failure; the service object is created only after security setup
// succeeds, and Init checks FResult before using pService.
TWinTaskScheduler::TWinTaskScheduler() {
  FResult = TaskPlatform().InitSecurity();
  if (FResult == kTaskSecurityAlreadySet) FResult = S_OK;
  if (SUCCEEDED(FResult)) {
    HRESULT hr = TaskPlatform().CreateService(&pService);
    FResult = SUCCEEDED(hr) ? S_OK : hr;
  }
}

HRESULT TWinTaskScheduler::Init() {
  if (FAILED(FResult)) return FResult;
  // Four empty variants are passed for the server, user, domain and password arguments.
  TVariant empty1, empty2, empty3, empty4;
  // a refused connection is a result, not an exception
  HRESULT hr = pService->Connect(empty1.V, empty2.V, empty3.V, empty4.V);
  if (FAILED(hr)) return hr;
  // After connecting, opens the folder named by FFolder and returns the folder's own refresh
  // result.
  return Refresh();
}

HRESULT TWinTaskScheduler::Refresh() {
  // The old folder is dropped before the new one is fetched, so FTaskFolder is null after a
  // failure here. When the folder opens but its refresh fails, the folder is kept and the failing
  // code returned.
  FTaskFolder.reset();
  try {
    TBStr path(FFolder);
    ComPtr<ITaskFolder> folder;
    OleCheck(pService->GetFolder(path, &folder));
    auto f = std::make_unique<TWinTaskFolder>(folder.Get());
    HRESULT r = static_cast<HRESULT>(f->Refresh());
    FTaskFolder = std::move(f);
    return r;
  } catch (const EOleSysError& e) {
    return e.ErrorCode();
  }
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() {
  ComPtr<ITaskDefinition> d;
  // Creates an empty definition with flags 0 and sets its compatibility for the running system; it
  // is not registered until passed to TWinTaskFolder::RegisterTask.
  OleCheck(pService->NewTask(0, &d));
  auto task = std::make_unique<TWinTask>(d.Get());
  task->Settings().SetCompatibility(DefaultCompatibility());
  return task;
}

bool TWinTaskScheduler::IsRunning() { return TaskPlatform().ServiceRunning(); }

void TWinTaskScheduler::SetPath(std::wstring_view path) {
  FFolder = path;
  // The Refresh result is dropped, so callers check the folder to see whether the path opened.
  Refresh();
}

HRESULT ConnectTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler) {
  // Checks run in order: a major version below 6 and a stopped service each return their own code
  // before any COM call. The scheduler is stored only when everything succeeds and is left
  // untouched otherwise. Security is set up here and again in the constructor, where the
  // already-set result is mapped to S_OK.
  if (TaskPlatform().MajorVersion() < 6) return kTaskErrNoScheduler2;
  if (!TWinTaskScheduler::IsRunning()) return kTaskErrServiceNotRunning;
  HRESULT hr = TaskPlatform().InitSecurity();
  if (FAILED(hr) && hr != kTaskSecurityAlreadySet) return hr;
  auto s = std::make_unique<TWinTaskScheduler>();
  hr = s->Init();
  if (FAILED(hr)) return hr;
  scheduler = std::move(s);
  return hr;
}

}  // namespace hv
