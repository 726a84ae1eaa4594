/*
 * Fills a table of libansilove calls at run time through dlopen and dlsym. The outcome, table or
 * error message, stays in one static. Callers get the table or a throw from it.
 */
#include "world/picture_library.h"

#include <ansilove.h>
#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "format/failure.h"

namespace kelvora {

namespace {

constexpr const char* ANSILOVE_SONAME = "libansilove.so.1";

// dlsym's addresses carry no type, so the casts in lookUp rest on these checks; decltype evaluates
// nothing and needs no linking.
static_assert(std::is_same_v<decltype(PictureLibrary::init), decltype(&ansilove_init)>);
static_assert(std::is_same_v<decltype(PictureLibrary::binary), decltype(&ansilove_binary)>);
static_assert(std::is_same_v<decltype(PictureLibrary::error), decltype(&ansilove_error)>);
static_assert(std::is_same_v<decltype(PictureLibrary::clean), decltype(&ansilove_clean)>);

struct Loaded {
  PictureLibrary calls;
  std::string unavailable;  // the Failure's message, or empty
};

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

Loaded load() {
  Loaded loaded;
  void* library = ::dlopen(ANSILOVE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr && lookUp(library, "ansilove_init", loaded.calls.init) &&
      lookUp(library, "ansilove_binary", loaded.calls.binary) &&
      lookUp(library, "ansilove_error", loaded.calls.error) &&
      lookUp(library, "ansilove_clean", loaded.calls.clean)) {
    return loaded;  // and never closed: the calls stay valid for the rest of the run
  }
  // Tells of the first step that failed, since && stops there; read before dlclose, which could
  // replace it.
  const char* why = ::dlerror();
  // Pointers already found would dangle after dlclose.
  loaded.calls = {};
  loaded.unavailable =
      std::string("cannot draw pictures: ") + (why != nullptr ? why : ANSILOVE_SONAME);
  if (library != nullptr) ::dlclose(library);
  return loaded;
}

}  // namespace

const PictureLibrary& pictureLibrary() {
  // load() returns its failure because a static's initializer that throws runs again at the next
  // call.
  static const Loaded loaded = load();
  if (!loaded.unavailable.empty()) throw Failure(loaded.unavailable);
  return loaded.calls;
}

}  // namespace kelvora
