/*
 * Exercises the object model: class references, ownership, method references, exceptions and
 * enumeration names. Small classes declared here register a class reference, and the tests reach
 * them through base-typed pointers, so a lost dynamic type shows up as a wrong class name or
 * handler. The exception tests follow an object through Clone and Raise into its catch block. The
 * last test swaps the application-wide exception handler and puts the old one back before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "platform/rtl/EnumInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"

namespace halvoy {
namespace {

class TAnimal : public TObject {
  HALVOY_CLASS(TAnimal, TObject)
 public:
  // Not owned, and null turns the logging off; the string must outlive the object.
  std::string* log = nullptr;
  void AfterConstruction() override { Kind(); }
  void BeforeDestruction() override {
    // Kind() still reaches the derived override here, because the hook runs before any destructor.
    // Called from TAnimal's destructor it would answer "animal" for a dog.
    if (log) *log += "bye " + Kind() + ";";
  }
  virtual std::string Kind() const { return "animal"; }
  void Called(TObject*) { ++calls; }
  void Other(TObject*) {}
  int calls = 0;
};

class TDog : public TAnimal {
  HALVOY_CLASS(TDog, TAnimal)
 public:
  std::string Kind() const override { return "dog"; }
};

HALVOY_CLASS_IMPL(TAnimal, TObject)
HALVOY_CLASS_IMPL(TDog, TAnimal)

TEST(ObjectModel, ClassReferencesWalkTheParentChain) {
  TOwned<TDog> dog = MakeOwned<TDog>();
  EXPECT_EQ(dog->ClassName(), "TDog");
  EXPECT_EQ(dog->ClassParent(), TAnimal::StaticClass());
  EXPECT_TRUE(dog->InheritsFrom(TObject::StaticClass()));
  EXPECT_TRUE(Is<TAnimal>(dog.get()));
  EXPECT_FALSE(TAnimal::StaticClass()->InheritsFrom(TDog::StaticClass()));
  // Class names match without regard to case.
  EXPECT_TRUE(TDog::StaticClass()->ClassNameIs("tdog"));

  // Virtual constructor through the class reference.
  TClass cls = TDog::StaticClass();
  // NewInstance returns an object the caller has to free, so it goes straight into an owner. Its
  // static type is only TObject, and ClassType shows that a TDog was made.
  TOwned<TObject> made(cls->NewInstance());
  EXPECT_EQ(made->ClassType(), cls);
}

TEST(ObjectModel, FreeRunsBeforeDestructionWithVirtualDispatch) {
  std::string log;
  TDog* dog = Create<TDog>();
  dog->log = &log;
  dog->Free();
  // Reading the log after the object is gone is fine, as the string belongs to the test.
  EXPECT_EQ(log, "bye dog;");
  TDog* none = nullptr;
  FreeAndNil(none);  // freeing nil is allowed
}

TEST(ObjectModel, MethodReferencesCompareByObjectAndCode) {
  TAnimal a, b;
  TNotifyEvent m1 = MakeMethod<&TAnimal::Called>(&a);
  TNotifyEvent m2 = MakeMethod<&TAnimal::Called>(&a);
  TNotifyEvent other_obj = MakeMethod<&TAnimal::Called>(&b);
  // Same object and signature as m1, so only the code part can tell them apart.
  TNotifyEvent other_code = MakeMethod<&TAnimal::Other>(&a);
  EXPECT_EQ(m1, m2);
  EXPECT_FALSE(m1 == other_obj);
  EXPECT_FALSE(m1 == other_code);
  TNotifyEvent nil;
  EXPECT_FALSE(nil);
  EXPECT_EQ(nil, TNotifyEvent(nullptr));
  m1(nullptr);
  m2(nullptr);
  // Both references are bound to the same object, so their calls add up in a.
  EXPECT_EQ(a.calls, 2);
}

TEST(Exceptions, AssertionNamesUnitAndLine) {
  try {
    Assert(false, "DisposeBuf failed");
    FAIL();
  } catch (const EAssertionFailed& e) {
    // rfind with position 0 matches only at the start of the message. The line number after the
    // prefix is left open, so edits above do not break the test, but renaming the source file
    // does.
    EXPECT_EQ(e.Message().rfind("DisposeBuf failed (ObjectTest.cpp, line ", 0), 0u) << e.Message();
    EXPECT_EQ(e.ClassName(), "EAssertionFailed");
  }
}

// An exception with data of its own, which copies must keep.
class EWithCode : public EAbort {
  HALVOY_CLASS(EWithCode, EAbort)
 public:
  using EAbort::EAbort;
  int code = 0;
};

HALVOY_CLASS_IMPL(EWithCode, EAbort)

// Declared without its class reference: it answers its parent's class.
class EUndeclared : public EWithCode {
 public:
  using EWithCode::EWithCode;
};

TEST(Exceptions, CloneAndRaiseKeepTheClass) {
  EOSError os("System Error");
  os.SetErrorCode(104);
  EWithCode coded("coded");
  coded.code = 7;
  coded.SetHelpContext(3);
  const EAbort abort("aborted");
  const EAssertionFailed assertion("broken");
  const Exception plain("plain");
  // Pointers to the base class make Clone and Raise find the real class at run time.
  const Exception* const kept[] = {&abort, &os, &coded, &assertion, &plain};
  for (const Exception* e : kept) {
    SCOPED_TRACE(e->ClassName());
    TOwned<Exception> copy = e->Clone();
    EXPECT_EQ(copy->ClassType(), e->ClassType());
    EXPECT_EQ(copy->Message(), e->Message());
    EXPECT_EQ(copy->HelpContext(), e->HelpContext());
    try {
      copy->Raise();
    } catch (const Exception& raised) {
      EXPECT_EQ(raised.ClassType(), e->ClassType());
      // What is caught is a separate object, so it stays valid after the clone that raised it has
      // been freed.
      EXPECT_NE(&raised, copy.get());
      EXPECT_EQ(raised.Message(), e->Message());
    }
  }
  // Caught by their own handlers, with their data.
  try {
    // The temporary clone is destroyed while the exception unwinds; the handler sees the thrown
    // copy with its error code.
    os.Clone()->Raise();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), 104u);
  }
  const Exception& held = coded;
  try {
    held.Raise();
  } catch (const EWithCode& e) {
    EXPECT_EQ(e.code, 7);
  }
  // The downcast is valid because Clone keeps the class, as checked in the loop above.
  EXPECT_EQ(static_cast<EWithCode&>(*held.Clone()).code, 7);
  bool silent = false;
  try {
    abort.Clone()->Raise();
  } catch (const EAbort&) {
    silent = true;
  } catch (const Exception&) {
  }
  EXPECT_TRUE(silent);

  // Copying it through its parent's class would slice it: refused, never silent.
  const EUndeclared undeclared("undeclared");
  const Exception& parentTyped = undeclared;
  const String sliced = "Exception copied without its own class reference (Exceptions.cpp, line ";
  // Pass 0 clones and pass 1 raises; both have to end in the same assertion.
  for (int raise = 0; raise < 2; ++raise) {
    SCOPED_TRACE(raise);
    try {
      if (raise)
        parentTyped.Raise();
      else
        parentTyped.Clone();
      FAIL();
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message().rfind(sliced, 0), 0u) << e.Message();
    } catch (const Exception& e) {
      ADD_FAILURE() << "raised " << typeid(e).name();
    }
  }
}

enum TProtocolVersion { pv20, pv30, pvAuto };
HALVOY_ENUM_INFO(TProtocolVersion, pv20, pv30, pvAuto)

enum class TShade { Light = 2, Dark };
HALVOY_ENUM_INFO(TShade, TShade::Light, TShade::Dark)

// A class declares the type information of its own enumeration.
class TOptionsOwner {
 public:
  enum TMode { mdAuto, mdName, mdFile, mdConnectionString };
  HALVOY_MEMBER_ENUM_INFO(TMode, mdAuto, mdName, mdFile, mdConnectionString)
};

TEST(EnumTypeInfo, NamesAndOrdinalRange) {
  struct Row {
    const TEnumTypeInfo* info;
    const char* name;
    Integer min;
    Integer max;
    const char* names;  // from the lowest ordinal up
  };
  const Row rows[] = {
      {TypeInfo<TProtocolVersion>(), "TProtocolVersion", 0, 2, "pv20 pv30 pvAuto "},
      {TypeInfo<TShade>(), "TShade", 2, 3, "Light Dark "},
      {TypeInfo<TOptionsOwner::TMode>(), "TMode", 0, 3, "mdAuto mdName mdFile mdConnectionString "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.info->Name(), r.name);
    EXPECT_EQ(r.info->MinValue(), r.min);
    EXPECT_EQ(r.info->MaxValue(), r.max);
    // A space follows each name, including the last, which is why the expected strings end in one.
    String names;
    for (Integer v = r.info->MinValue(); v <= r.info->MaxValue(); ++v) {
      names += r.info->ValueName(v) + " ";
      // Name and ordinal must convert back to each other for each value in the range.
      EXPECT_EQ(r.info->ValueOf(r.info->ValueName(v)), v);
    }
    EXPECT_EQ(names, r.names);
    EXPECT_THROW(r.info->ValueName(r.min - 1), ERangeError);
    EXPECT_THROW(r.info->ValueName(r.max + 1), ERangeError);
  }
  EXPECT_EQ(TypeInfo<TProtocolVersion>(), TypeInfo<TProtocolVersion>());  // one per type
  const TEnumTypeInfo* modes = TypeInfo<TOptionsOwner::TMode>();
  // The whole name has to match: a different prefix gives -1, which is no ordinal of this
  // enumeration, while a difference in case is accepted.
  EXPECT_EQ(modes->ValueOf("NTCONNECTIONSTRING"), -1);
  EXPECT_EQ(modes->ValueOf("MDCONNECTIONSTRING"), TOptionsOwner::mdConnectionString);
  EXPECT_EQ(modes->ValueOf("mdfile"), TOptionsOwner::mdFile);
  EXPECT_EQ(modes->ValueOf(" mdFile"), -1);  // callers trim
  EXPECT_EQ(modes->ValueOf(""), -1);
  // Scoped enumerators are known by their bare name, so the qualified form is not found.
  EXPECT_EQ(TypeInfo<TShade>()->ValueOf("TShade::Dark"), -1);
}

class TSink : public TObject {
 public:
  std::string seen;
  // Appending rather than overwriting shows the number and order of the calls.
  void OnException(TObject*, const Exception& e) { seen += e.ClassName() + ":" + e.Message() + ";"; }
};

TEST(Exceptions, HandleExceptionShowsAllButAbort) {
  TSink sink;
  // The handler is shared by the whole program and the sink lives on this stack, so the old one
  // must be restored before the test returns.
  TExceptionEvent saved = ApplicationExceptionHandler();
  SetApplicationExceptionHandler(MakeMethod<&TSink::OnException>(&sink));
  try {
    throw EAbort("quiet");
  } catch (...) {
    // The exception is not passed along, so the call has to be made inside the catch block, while
    // it is still the current one.
    HandleException(nullptr);
  }
  try {
    throw EConvertError("bad %s", {"x"});
  } catch (...) {
    HandleException(nullptr);
  }
  SetApplicationExceptionHandler(saved);
  // A single entry proves both halves: the EAbort left no trace, and the other arrived with its
  // arguments already formatted.
  EXPECT_EQ(sink.seen, "EConvertError:bad x;");
}

}  // namespace
}  // namespace halvoy
