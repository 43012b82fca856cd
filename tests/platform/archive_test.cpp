/*
 * Pins down the byte format of CArchive from both sides. Most tests write values through Store,
 * compare the bytes with a hand-built expectation and read them back through Load; others feed
 * Load bytes that are edited or made by hand. The two probe classes supply the object form, where
 * class and object tags share one index table that lives as long as a single archive. Loaded
 * objects belong to the test, which deletes each distinct one once, however many references led to
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classlib/archive.h"

// A serial class for the object form: one number and an optional reference.
class CArchiveProbe : public CObject {
  DECLARE_SERIAL(CArchiveProbe)
 public:
  LONG value = 0;
  // Not owned: no destructor deletes it, which lets two probes point at each other.
  CArchiveProbe* other = nullptr;
  // Set only when loading, so a probe that was never read keeps 0.
  UINT schemaSeen = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << value;
      ar.WriteObject(other);
    } else {
      // Taken before the nested ReadObject below, which may start on another object with its own
      // schema. The value and the reference must be read in the order they were stored.
      schemaSeen = ar.GetObjectSchema();
      ar >> value;
      other = static_cast<CArchiveProbe*>(ar.ReadObject(RUNTIME_CLASS(CArchiveProbe)));
    }
  }
};
IMPLEMENT_SERIAL(CArchiveProbe, CObject, 3)

// Versionable: any stored schema is accepted.
class CArchiveProbeV : public CArchiveProbe {
  DECLARE_SERIAL(CArchiveProbeV)
};
// Serialize is inherited, so the body layout is that of CArchiveProbe. The stored schema word is
// plain 7, without the versionable flag.
IMPLEMENT_SERIAL(CArchiveProbeV, CArchiveProbe, VERSIONABLE_SCHEMA | 7)

namespace {

using Bytes = std::vector<BYTE>;

// Closes the archive before taking the contents, so that the result covers everything written.
template <typename Fn>
Bytes Store(Fn&& write) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  write(ar);
  ar.Close();
  return file.Contents();
}

// Exceptions from the callback pass through to the caller, which the failure tests depend on. The
// archive is declared after the file and is therefore destroyed first, while its file still
// exists.
template <typename Fn>
void Load(const Bytes& bytes, Fn&& read) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  read(ar);
}

// Low byte first: 0x8001 becomes 01 80.
void AppendWord(Bytes& b, WORD w) {
  b.push_back(static_cast<BYTE>(w));
  b.push_back(static_cast<BYTE>(w >> 8));
}
void AppendDword(Bytes& b, DWORD d) {
  AppendWord(b, static_cast<WORD>(d));
  AppendWord(b, static_cast<WORD>(d >> 16));
}
// Adds neither length nor terminator; callers write the length themselves.
void AppendText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

}  // namespace

TEST(ArchiveTest, PrimitivesAreLittleEndianAndFixedWidth) {
  const Bytes bytes = Store([](CArchive& ar) {
    // The casts select the overload and with it the stored width: 1 + 2 + 4 + 4 + 8 + 8 + 4 = 31
    // bytes.
    ar << static_cast<BYTE>(0xAB) << static_cast<WORD>(0x1234) << static_cast<LONG>(-2) << static_cast<DWORD>(0xDEADBEEF)
       << 1.0 << static_cast<LONGLONG>(-1) << 0.5f;
  });
  const Bytes expected = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3F};
  EXPECT_EQ(bytes, expected);
  Load(bytes, [](CArchive& ar) {
    BYTE b;
    WORD w;
    LONG l;
    DWORD d;
    double x;
    LONGLONG ll;
    float f;
    ar >> b >> w >> l >> d >> x >> ll >> f;
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(ll, -1);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(ar.BytesLeft(), 0u);
  });
}

TEST(ArchiveTest, StringLengthPrefixes) {
  struct Case {
    size_t length;
    Bytes prefix;
  };
  // The lengths sit on both sides of each switch in form. One byte serves up to 254, then 0xFF and
  // a word up to 0xFFFD. 0xFFFE already needs the long form, because that word marks UTF-16. 70000
  // is 0x11170, hence 70 11 01 00.
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    const CString text(std::string(c.length, 'q'));
    const Bytes bytes = Store([&](CArchive& ar) { ar << text; });
    Bytes expected = c.prefix;
    AppendText(expected, text.str());
    EXPECT_EQ(bytes, expected) << c.length;
    Load(bytes, [&](CArchive& ar) {
      CString back;
      ar >> back;
      EXPECT_EQ(back, text) << c.length;
    });
  }
}

TEST(ArchiveTest, ReadsUtf16Strings) {
  // 0xFF 0xFFFE marks a UTF-16 string; its length follows in the usual form.
  const Bytes bytes = {0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 0xE9, 0x00, 0x42, 0x30};
  Load(bytes, [](CArchive& ar) {
    CString text;
    ar >> text;
    EXPECT_EQ(text, "a\xC3\xA9\xE3\x81\x82");
  });
}

TEST(ArchiveTest, CountsUseTheShortFormBelow0xFFFF) {
  const Bytes bytes = Store([](CArchive& ar) {
    ar.WriteCount(5);
    // 0xFFFF is itself the escape word, so this count is the first that needs the extra four
    // bytes.
    ar.WriteCount(0xFFFF);
  });
  EXPECT_EQ(bytes, (Bytes{0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  Load(bytes, [](CArchive& ar) {
    EXPECT_EQ(ar.ReadCount(), 5u);
    EXPECT_EQ(ar.ReadCount(), 0xFFFFu);
  });
}

TEST(ArchiveTest, ObjectFormWithClassAndObjectReferences) {
  CArchiveProbe first, second;
  first.value = 1;
  first.other = &second;
  second.value = 2;
  second.other = &first;  // a cycle: written as a back-reference
  const Bytes bytes = Store([&](CArchive& ar) {
    ar.WriteObject(&first);
    ar.WriteObject(nullptr);
    ar.WriteObject(&second);
  });
  Bytes expected;
  // A new class is tagged 0xFFFF, then come schema, name length, name and the object's body.
  // Classes and objects draw indices from one sequence, and 0 is kept for null.
  AppendWord(expected, 0xFFFF);  // new class: index 1
  AppendWord(expected, 3);
  AppendWord(expected, 13);
  AppendText(expected, "CArchiveProbe");
  AppendDword(expected, 1);  // first (object 2)
  AppendWord(expected, 0x8001);  // known class 1: second (object 3)
  AppendDword(expected, 2);
  // Sits inside the body of second, itself nested in the body of first. An object must therefore
  // get its index before its body is processed, or this cycle could not be resolved.
  AppendWord(expected, 2);  // back-reference to first
  AppendWord(expected, 0);  // NULL
  AppendWord(expected, 3);  // back-reference to second
  EXPECT_EQ(bytes, expected);

  Load(bytes, [](CArchive& ar) {
    auto* a = static_cast<CArchiveProbe*>(ar.ReadObject(RUNTIME_CLASS(CArchiveProbe)));
    EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CArchiveProbe)), nullptr);
    auto* b = static_cast<CArchiveProbe*>(ar.ReadObject(RUNTIME_CLASS(CArchiveProbe)));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->other, b);
    EXPECT_EQ(b->other, a);
    EXPECT_EQ(a->schemaSeen, 3u);
    // Outside the reading of an object there is no schema to report.
    EXPECT_EQ(ar.GetObjectSchema(), CArchive::kNoSchema);
    delete a;
    delete b;
  });
}

TEST(ArchiveTest, LargeIndicesUseTheEscape) {
  // Just enough objects to push the last index past 0x7FFF, the largest value that fits beside the
  // class bit in a tag word.
  std::vector<CArchiveProbe> objects(0x8000);
  CArchiveProbeV late;
  const Bytes bytes = Store([&](CArchive& ar) {
    for (auto& o : objects) ar.WriteObject(&o);
    ar.WriteObject(&objects.back());  // index 0x8001: escaped back-reference
    ar.WriteObject(&late);            // new class at index 0x8002
    ar.WriteObject(&late);            // escaped back-reference 0x8003
  });
  // Objects take indices 2..0x8001, the first class index 1.
  Bytes tail;
  // The word 0x7FFF announces that the real index follows as a dword.
  AppendWord(tail, 0x7FFF);
  AppendDword(tail, 0x8001);
  AppendWord(tail, 0xFFFF);
  AppendWord(tail, 7);
  AppendWord(tail, 14);
  AppendText(tail, "CArchiveProbeV");
  // The body of late: value 0, then a null reference.
  AppendDword(tail, 0);
  AppendWord(tail, 0);
  AppendWord(tail, 0x7FFF);
  AppendDword(tail, 0x8003);
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(tail.size()), bytes.end()), tail);

  // A known class beyond 0x7FFF is written as 0x7FFF and 0x80000000|index.
  CArchiveProbeV another;
  // A fresh archive numbers from 1 again, so the class of late is 0x8002 once more. Storing late
  // first makes the class known, and another can then refer to it.
  const Bytes more = Store([&](CArchive& ar) {
    for (auto& o : objects) ar.WriteObject(&o);
    ar.WriteObject(&late);
    ar.WriteObject(&another);
  });
  Bytes classRef;
  AppendWord(classRef, 0x7FFF);
  AppendDword(classRef, 0x80008002u);
  AppendDword(classRef, 0);
  AppendWord(classRef, 0);
  EXPECT_EQ(Bytes(more.end() - static_cast<long>(classRef.size()), more.end()), classRef);

  Load(bytes, [&](CArchive& ar) {
    std::vector<CObject*> loaded;
    // Passing nullptr as the class accepts objects of any class. The three extra reads are the
    // back-reference, late, and the back-reference to late.
    for (size_t i = 0; i < objects.size() + 3; ++i) loaded.push_back(ar.ReadObject(nullptr));
    EXPECT_EQ(loaded[objects.size()], loaded[objects.size() - 1]);
    EXPECT_EQ(loaded[objects.size() + 2], loaded[objects.size() + 1]);
    EXPECT_TRUE(loaded.back()->IsKindOf(RUNTIME_CLASS(CArchiveProbeV)));
    // Skips the two entries that repeat a pointer, since deleting them as well would free an
    // object twice.
    for (size_t i = 0; i < objects.size(); ++i) delete loaded[i];
    delete loaded.back();
  });
}

TEST(ArchiveTest, MalformedInputFailsWithArchiveExceptions) {
  CArchiveProbe probe;
  // 25 bytes: tag at 0, schema at 2, name length at 4, the 13-letter name from 6, then value and
  // null reference. The edits below rely on these offsets.
  const Bytes good = Store([&](CArchive& ar) { ar.WriteObject(&probe); });
  auto cause = [](const Bytes& bytes, const CRuntimeClass* requested) {
    try {
      Load(bytes, [&](CArchive& ar) { delete ar.ReadObject(requested); });
    } catch (const CArchiveException& e) {
      return e.m_cause;
    }
    return CArchiveException::none;
  };
  Bytes unknownClass = good;
  unknownClass[6] = 'X';
  Bytes badSchema = good;
  badSchema[2] = 4;  // not versionable: schema must match
  Bytes longName = good;
  // The name now claims 200 bytes, more than the whole input, yet the expected cause is badClass
  // and not endOfFile.
  longName[4] = 200;
  // Tags for object 5 and class 5, while the table of a new archive holds neither.
  Bytes danglingObject = {0x05, 0x00};
  Bytes danglingClass = {0x05, 0x80};

  EXPECT_EQ(cause(good, RUNTIME_CLASS(CArchiveProbe)), CArchiveException::none);
  // The stored class is the base of the requested one, and a base object does not qualify as the
  // derived class.
  EXPECT_EQ(cause(good, RUNTIME_CLASS(CArchiveProbeV)), CArchiveException::badClass);
  EXPECT_EQ(cause(unknownClass, nullptr), CArchiveException::badClass);
  EXPECT_EQ(cause(badSchema, nullptr), CArchiveException::badSchema);
  EXPECT_EQ(cause(longName, nullptr), CArchiveException::badClass);
  EXPECT_EQ(cause(danglingObject, nullptr), CArchiveException::badIndex);
  EXPECT_EQ(cause(danglingClass, nullptr), CArchiveException::badIndex);
  // Cuts the input at every length from 0 to 24, so the end falls once inside or before each
  // field.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(cause(Bytes(good.begin(), good.begin() + static_cast<long>(n)), nullptr), CArchiveException::endOfFile) << n;

  // A versionable class reads any stored schema and reports it.
  CArchiveProbeV v;
  Bytes older = Store([&](CArchive& ar) { ar.WriteObject(&v); });
  // Low byte of the schema word: the stored 7 becomes 2.
  older[2] = 2;
  Load(older, [](CArchive& ar) {
    auto* o = static_cast<CArchiveProbe*>(ar.ReadObject(nullptr));
    EXPECT_EQ(o->schemaSeen, 2u);
    delete o;
  });
}

TEST(ArchiveTest, StringLengthBeyondTheFileIsRefusedBeforeAllocating) {
  // Long form with length 0x7FFFFFF0, over two billion characters, while a single byte of text
  // follows.
  const Bytes bytes = {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a'};
  EXPECT_THROW(Load(bytes, [](CArchive& ar) {
                 CString s;
                 ar >> s;
               }),
               CArchiveException);
}

TEST(ArchiveTest, OwnedObjectsRefuseNullAndBackReferences) {
  CArchiveProbe probe;
  // After the first object the stream holds a back-reference, word 2, and a null, word 0. An owner
  // needs an object of its own; a back-reference would hand the same pointer to a second owner.
  const Bytes bytes = Store([&](CArchive& ar) {
    ar.WriteObject(&probe);
    ar.WriteObject(&probe);
    ar.WriteObject(nullptr);
  });
  Load(bytes, [](CArchive& ar) {
    CObject* first = ar.ReadOwnedObject(nullptr);
    EXPECT_THROW(ar.ReadOwnedObject(nullptr), CArchiveException);
    EXPECT_THROW(ar.ReadOwnedObject(nullptr), CArchiveException);
    delete first;
  });
}

TEST(ArchiveTest, DeepNestingIsRefused) {
  // Each probe refers to a new probe: a chain deeper than any real file.
  Bytes bytes;
  AppendWord(bytes, 0xFFFF);
  AppendWord(bytes, 3);
  AppendWord(bytes, 13);
  AppendText(bytes, "CArchiveProbe");
  AppendDword(bytes, 0);
  // Each turn supplies the reference that the previous body ends with: known class 1, then value
  // 0. Reading it calls ReadObject from within Serialize, one level deeper per turn.
  for (int i = 0; i < 5000; ++i) {
    AppendWord(bytes, 0x8001);
    AppendDword(bytes, 0);
  }
  EXPECT_THROW(Load(bytes, [](CArchive& ar) { ar.ReadObject(nullptr); }), CArchiveException);
}

TEST(ArchiveTest, LoadingAndStoringDirectionsAreChecked) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  BYTE b = 0;
  // The archive was opened for storing, so extracting even one byte must throw.
  EXPECT_THROW(ar >> b, CArchiveException);
}
