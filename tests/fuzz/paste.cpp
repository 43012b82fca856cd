// Fuzz target: pasting clipboard text into the band functions' tables. The
// first bytes choose the class, its names (words or numbers) and the cell
// the paste starts at; the rest is the text. After any paste, the table's
// own copy with headings must paste back into the same cells, changing
// nothing.
#include <memory>

#include "app/model/dbfunc.h"
#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/system/clipboard.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

constexpr int kKinds = 6;
constexpr unsigned kBands = 3;

CQxSubsystemTable* Table(bool numbers) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : numbers ? std::initializer_list<const char*>{"1", "2", ""} : std::initializer_list<const char*>{"A", "B", "C"})
    table->Add(name);
  return table;
}

std::unique_ptr<CQxFuncElement> Make(int kind, bool numbers) {
  const char* name = numbers ? "7" : "f";
  std::unique_ptr<CQxFuncElement> f;
  switch (kind) {
    case 0: f = std::make_unique<CQxFunc>(name, kBands, nullptr, 3); break;
    case 1: f = std::make_unique<CQxClfFunc>(name, "A", "B", kBands, nullptr, 3); break;
    case 2: f = std::make_unique<CQxUnfixVecFunc>(name, Table(numbers), kBands, nullptr, 3); break;
    case 3: f = std::make_unique<CQxUnfixMatFunc>(name, Table(numbers), Table(numbers), kBands, nullptr, 3); break;
    case 4: f = std::make_unique<CMultiDBFunc>(name, Table(numbers), kBands, nullptr, 3); break;
    default: f = std::make_unique<CQxDlfFunc>(name, "A", kBands, nullptr, 3); break;
  }
  for (unsigned b = 0; b < kBands; ++b) f->DataIndex(b) = 125.0 * (b + 1);
  f->SetAllValues(1.5);
  return f;
}

void WriteSeeds(const std::string& folder) {
  for (int kind = 0; kind < kKinds; ++kind)
    for (int numbers = 0; numbers < 2; ++numbers) {
      std::unique_ptr<CQxFuncElement> f = Make(kind, numbers != 0);
      f->SetAllValues(0.5);
      for (int header = 0; header < 2; ++header) {
        QfxCopyTableToClipboard(*f, header, 0, nullptr);
        const std::string prefix{static_cast<char>(kind), static_cast<char>(numbers), 1, 1};
        fuzz::WriteSeed(folder, "kind" + std::to_string(kind) + (numbers ? "_numbers" : "") + (header ? "_headings" : ""),
                        prefix + ReadClipboardText().str());
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int kind = data[0] % kKinds;
  std::unique_ptr<CQxFuncElement> f = Make(kind, (data[1] & 1) != 0);
  const unsigned page = kind == 3 ? (data[1] >> 1) % kBands : 0;
  CPoint topLeft(data[3] % 6, data[2] % 6);
  WriteClipboardText(CString(std::string(reinterpret_cast<const char*>(data + 4), size - 4)));
  QfxPasteTableFromClipboard(*f, page, &topLeft);

  // The own copy with headings, of the whole page, pastes back unchanged.
  const fuzz::Bytes pasted = fuzz::StoreObject(f.get());
  CRect all(1, 1, static_cast<int>(f->GetTableColCount(page)) - 1, static_cast<int>(f->GetTableRowCount(page)) - 1);
  QfxCopyTableToClipboard(*f, TRUE, page, kind == 3 ? &all : nullptr);
  CPoint first(1, 1);
  QfxPasteTableFromClipboard(*f, page, &first);
  fuzz::Require(fuzz::StoreObject(f.get()) == pasted, "the own copy with headings pastes back into the same cells");
  return 0;
}
