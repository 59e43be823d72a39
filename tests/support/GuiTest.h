#pragma once
// The fixture of the GUI tests: the application set up for each test and reset after it (hooks,
// forms, common-dialog answers, catalogues and text domain, colour scheme), a form run inside its
// own message loop, screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/GuiLook.h"
#include "support/TestSupport.h"
#include "winui/CommonDialogs.h"
#include "winui/Forms.h"
#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Unicode.h"
#include "winui/Translate.h"

namespace hvtest {


class GuiTest : public testing::Test {
 protected:
  void SetUp() override {
    hv::Application().Initialize();
  }
  void TearDown() override {
    hv::TTestHooks::Clear();
    hv::TCommonDialog::TestAnswer = nullptr;
    hv::Application().Reset();
    hv::ClearCatalogs();
    hv::SetDefaultTextDomain(FDomain);
    hv::TStyleManager::TrySetStyle(hv::TStyleManager::kSystemStyle);
  }
  // Shows f modally, runs fn inside its message loop once it shows, then closes it (also when fn
  // throws).
  template <class F>
  static void RunShown(hv::TForm& f, F fn) {
    hv::TTestHooks::OnFormShown = [&](hv::TForm& shown) {
      if (&shown != &f) return;
      struct TClose {
        hv::TForm& Form;
        ~TClose() { Form.ModalResult = hv::mrOk; }
      } close{f};
      fn();
    };
    f.ShowModal();
  }
  // A test that brings its own catalogue (or checks the English texts of its own form): the look's
  // catalogues and text domain are set aside until the test ends.
  static void OwnCatalogs() {
    hv::ClearCatalogs();
    hv::SetDefaultTextDomain(L"default");
  }

 private:
  const std::wstring FDomain = hv::DefaultTextDomain();  // a test may switch to a program's domain
};

// Runs step with the dialog of type D once it shows (the first form shown; message boxes the
// dialog opens afterwards go to others, when given).
template <class D>
void OnShown(std::function<void(D&)> step, std::function<void(hv::TForm&)> others = {}) {
  hv::TTestHooks::OnFormShown = [step, others, done = false](hv::TForm& f) mutable {
    if (auto* d = dynamic_cast<D*>(&f); d && !done) {
      done = true;
      step(*d);
    } else if (others) {
      others(f);
    }
  };
}

inline void PostKey(HWND wnd, WORD key) {
  PostMessageW(wnd, WM_KEYDOWN, key, 0);
  PostMessageW(wnd, WM_KEYUP, key, 0xC0000000);
}

// A click of the left mouse button at a point of wnd's client area, through the system's input
// queue as a user's click comes: the cursor moves there, then the button goes down and up.
inline void MouseClick(HWND wnd, POINT client) {
  ClientToScreen(wnd, &client);
  SetCursorPos(client.x, client.y);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

// A key pressed and released through the system's input queue, to the window that has the focus,
// with a modifier (VK_MENU, VK_SHIFT ...) held meanwhile when given.
inline void PressKey(WORD key, WORD modifier = 0) {
  std::vector<INPUT> in;
  auto add = [&](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  if (modifier) add(modifier, false);
  add(key, false);
  add(key, true);
  if (modifier) add(modifier, true);
  EXPECT_EQ(SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)), in.size());
}

// Runs the application's messages until done() or 5 seconds have passed; done() at the end.
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 250 && !done(); ++i) {
    hv::Application().ProcessMessages();
    Sleep(20);
  }
  return done();
}

// A screenshot of the form (dark: in the dark scheme, switched back afterwards).
inline void Shot(hv::TForm& f, const wchar_t* name, bool dark = false) {
  if (dark) hv::TStyleManager::TrySetStyle(hv::TStyleManager::kDarkStyle);
  EXPECT_TRUE(hvtest::SaveScreenshot(f.Handle(), name));
  if (dark) hv::TStyleManager::TrySetStyle(hv::TStyleManager::kSystemStyle);
}

// The tab stops of a shown form in the order Tab walks them, from the first once round.
inline std::vector<HWND> TabStops(HWND form) {
  std::vector<HWND> stops;
  HWND first = GetNextDlgTabItem(form, nullptr, FALSE);
  for (HWND w = first; w && stops.size() < 500; w = GetNextDlgTabItem(form, w, FALSE)) {
    if (!stops.empty() && w == first) break;
    stops.push_back(w);
  }
  return stops;
}

inline std::wstring WindowLabel(HWND w) {
  wchar_t cls[64] = L"", text[64] = L"";
  GetClassNameW(w, cls, 64);
  GetWindowTextW(w, text, 64);
  return std::wstring(cls) + L" \"" + text + L"\"";
}

// The order a reader takes, from the places alone: where a gap runs from top to bottom between the
// windows and one beside it lies beside two of the next run that lie one above the other (or the other
// way round), they are columns, read whole from the left; else bands split by gaps from left to right,
// read top to bottom; else one line, read from the left.
inline void ReadingSequence(std::vector<std::pair<HWND, RECT>> items, std::vector<HWND>& out) {
  if (items.size() < 2) {
    for (const auto& [w, r] : items) out.push_back(w);
    return;
  }
  auto split = [&](bool x) {
    auto from = [x](const RECT& r) { return x ? r.left : r.top; };
    auto to = [x](const RECT& r) { return x ? r.right : r.bottom; };
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return from(a.second) < from(b.second); });
    std::vector<std::vector<std::pair<HWND, RECT>>> runs;
    LONG end = LONG_MIN;
    for (const auto& it : items) {
      if (runs.empty() || from(it.second) >= end) runs.emplace_back();
      runs.back().push_back(it);
      end = std::max(end, to(it.second));
    }
    return runs;
  };
  auto stackedBeside = [](const auto& one, const auto& other) {
    for (const auto& o : one)
      for (const auto& p : other)
        for (const auto& q : other) {
          const RECT &r = o.second, &a = p.second, &b = q.second;
          if (a.top < r.bottom && r.top < a.bottom && b.top < r.bottom && r.top < b.bottom && a.bottom <= b.top) return true;
        }
    return false;
  };
  using TItems = std::vector<std::pair<HWND, RECT>>;
  auto columns = [&](TItems set) {
    std::swap(set, items);
    std::vector<TItems> parts;
    for (auto& run : split(true)) {
      if (parts.empty() || stackedBeside(parts.back(), run) || stackedBeside(run, parts.back()))
        parts.push_back(run);
      else
        parts.back().insert(parts.back().end(), run.begin(), run.end());
    }
    std::swap(set, items);
    return parts;
  };
  std::vector<TItems> parts = columns(items);
  if (parts.size() == 1) {
    // Bands top to bottom; neighbours whose lines stand side by side as columns are one.
    parts.clear();
    for (auto& band : split(false)) {
      TItems joined = parts.empty() ? TItems{} : parts.back();
      joined.insert(joined.end(), band.begin(), band.end());
      if (!parts.empty() && columns(joined).size() > 1)
        parts.back() = joined;
      else
        parts.push_back(band);
    }
  }
  if (parts.size() == 1) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second.left < b.second.left; });
    for (const auto& [w, r] : items) out.push_back(w);
    return;
  }
  for (auto& part : parts) ReadingSequence(part, out);
}

// The stops in reading order: in each container by the places of all it shows, as a reader sees them
// (labels and disabled controls too).
inline std::vector<HWND> ReadingOrderOfStops(HWND parent, const std::vector<HWND>& stops) {
  std::vector<std::pair<HWND, RECT>> items;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    items.push_back({c, r});
  }
  std::vector<HWND> placed, out;
  ReadingSequence(items, placed);
  for (HWND c : placed) {
    if (std::find(stops.begin(), stops.end(), c) != stops.end()) out.push_back(c);
    for (HWND s : ReadingOrderOfStops(c, stops)) out.push_back(s);
  }
  return out;
}

// Checks that a walk by Tab round the form (walk[0] the stop it started from) takes the stops it
// reached in reading order.
inline void ExpectWalkInReadingOrder(HWND form, const std::vector<HWND>& walk, const std::string& where) {
  std::vector<HWND> expected;
  for (HWND s : ReadingOrderOfStops(form, walk))
    if (std::find(walk.begin(), walk.end(), s) != walk.end()) expected.push_back(s);
  if (walk.empty()) return;
  if (expected.size() != walk.size()) {
    ADD_FAILURE() << where << ": the walk reached " << walk.size() << " stops, " << expected.size() << " of them in the window";
    return;
  }
  std::rotate(expected.begin(), std::find(expected.begin(), expected.end(), walk.front()), expected.end());
  for (size_t i = 1; i < walk.size(); ++i)
    if (walk[i] != expected[i]) {
      ADD_FAILURE() << where << ": Tab goes from " << hv::WideToUtf8(WindowLabel(walk[i - 1])) << " to "
                    << hv::WideToUtf8(WindowLabel(walk[i])) << ", not to " << hv::WideToUtf8(WindowLabel(expected[i]))
                    << " (stop " << i + 1 << " of " << walk.size() << ")";
      return;
    }
}

// Checks that Tab walks the form in reading order.
inline void ExpectReadingTabOrder(HWND form, const wchar_t* name) {
  const std::vector<HWND> stops = TabStops(form);
  EXPECT_GT(stops.size(), 1u) << hv::WideToUtf8(name);
  ExpectWalkInReadingOrder(form, stops, hv::WideToUtf8(name));
}

}  // namespace hvtest
