/*
 * Defines the suite-wide values declared in the header, derives picker formats from a locale's
 * numeric settings, and loads and saves printer settings as keys of one INI section. LocaleNumber
 * reads a locale value as text and converts it, falling back to a default. LocalePickerFormats
 * maps those numbers to fixed format strings, which SetLocaleTimeFormats copies into the two
 * shared globals. An anonymous-namespace constant calls the three cached queries during static
 * initialisation, so their function-local statics are already filled when other code first asks.
 */
#include "base/settings/BuConsts.h"

#include <windows.h>

#include "base/text/StringUtils.h"
#include "base/app/SystemInfo.h"
#include "base/os/WinApiUtils.h"
#include "base/settings/IniFileUtils.h"

namespace hv {

std::wstring PickerDateFormat = L"yyyy-MM-dd";
std::wstring PickerTimeFormat = L"HH:mm";

THvSettings SuiteSettings;
std::wstring SettingsDir;
std::wstring MainIniName;
std::wstring CurrentUserName;

namespace {

// A numeric locale value; def when the query fails or the value is not a number.
int64_t LocaleNumber(const wchar_t* localeName, LCTYPE type, int64_t def) {
  // The count GetLocaleInfoEx returns includes the terminating null, so n - 1 characters are
  // parsed; 0 (failure) and 1 (an empty value) both give def.
  wchar_t buf[16];
  int n = GetLocaleInfoEx(localeName, type, buf, static_cast<int>(std::size(buf)));
  int64_t v;
  if (n <= 1 || !TryStrToInt64(std::wstring_view(buf, static_cast<size_t>(n - 1)), v)) return def;
  return v;
}

// Unit initialisation: the values are fixed before any form exists.
const bool kInitialised = (Is64BitProcess(), ScreenReaderActive(), SuiteFormatSettings(), true);

}  // namespace

TPickerFormats LocalePickerFormats(std::wstring_view localeName) {
  const std::wstring name(localeName);
  // An empty name selects the user's default locale rather than a named one.
  const wchar_t* locale = name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str();
  TPickerFormats f;
  // LOCALE_ITIME is 1 for a 24-hour clock and 0 for a 12-hour one; a failed query counts as
  // 24-hour.
  f.Time = LocaleNumber(locale, LOCALE_ITIME, 1) != 0 ? L"HH:mm" : L"hh:mm tt";
  // LOCALE_IDATE is 0 for month-day-year, 1 for day-month-year and 2 for year-month-day; a failed
  // query (default 2) or any other value gives the year-first form.
  switch (LocaleNumber(locale, LOCALE_IDATE, 2)) {
    case 0: f.Date = L"MM/dd/yyyy"; break;
    case 1: f.Date = L"dd.MM.yyyy"; break;
    default: f.Date = L"yyyy-MM-dd"; break;
  }
  return f;
}

void SetLocaleTimeFormats() {
  TPickerFormats f = LocalePickerFormats();
  PickerDateFormat = f.Date;
  PickerTimeFormat = f.Time;
}

bool Is64BitProcess() {
  // The function-local static is computed on the first call and returned unchanged afterwards.
  static const bool value = IsProcess64Bit();
  return value;
}

bool ScreenReaderActive() {
  static const bool value = IsScreenReaderActive();
  return value;
}

const TFormatSettings& SuiteFormatSettings() {
  // Holds a copy of the process-wide settings taken on the first call, so later changes to
  // FormatSettings() do not reach it.
  static const TFormatSettings value = FormatSettings();
  return value;
}

TPrinterSettings LoadPrinterSettings(std::wstring_view iniName, std::wstring_view section) {
  TPrinterSettings s;
  // Nothing is opened for an empty name or section; the struct's defaults match the INI defaults
  // below. Feed is neither read nor written.
  if (iniName.empty() || section.empty()) return s;
  TMemIniFile ini(iniName);
  s.PrtName = ini.ReadString(section, L"Printer", L"");
  s.Margins.Top = ini.ReadInteger(section, L"TopMargin", 150);
  s.Margins.Bottom = ini.ReadInteger(section, L"BottomMargin", 150);
  s.Margins.Left = ini.ReadInteger(section, L"LeftMargin", 200);
  s.Margins.Right = ini.ReadInteger(section, L"RightMargin", 100);
  s.FontName = ini.ReadString(section, L"FontName", L"Courier New");
  s.FontSize = ini.ReadInteger(section, L"FontSize", 10);
  // The stored integer is taken as the style bit set described in the header.
  s.FontStyle = static_cast<TFontStyles>(ini.ReadInteger(section, L"FontStyle", 0));
  const int o = ini.ReadInteger(section, L"Orientation", 0);
  // Only the value 1 gives landscape; any other stored value reads as portrait.
  s.Orientation = o == 1 ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait;
  return s;
}

void SavePrinterSettings(std::wstring_view iniName, std::wstring_view section, const TPrinterSettings& s) {
  TMemIniFile ini(iniName);
  ini.WriteString(section, L"Printer", s.PrtName);
  ini.WriteInteger(section, L"TopMargin", s.Margins.Top);
  ini.WriteInteger(section, L"BottomMargin", s.Margins.Bottom);
  ini.WriteInteger(section, L"LeftMargin", s.Margins.Left);
  ini.WriteInteger(section, L"RightMargin", s.Margins.Right);
  ini.WriteString(section, L"FontName", s.FontName);
  ini.WriteInteger(section, L"FontSize", s.FontSize);
  ini.WriteInteger(section, L"FontStyle", s.FontStyle);
  ini.WriteInteger(section, L"Orientation", static_cast<int32_t>(s.Orientation));
  // Writes the collected changes to the file.
  ini.UpdateFile();
}

}  // namespace hv
