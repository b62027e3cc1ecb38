// The library as a host sees it: loaded at run time, the entry point resolved
// by name, every call made with all 31 arguments by address. Shared by the
// native host tests (dlopen) and the Windows host program (LoadLibraryA).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "UsrMod.h"

namespace soilhost {

using namespace soil; // task codes

// A loaded deliverable.
class Library {
 public:
  explicit Library(const std::string& path) {
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~Library() {
#if defined(_WIN32)
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  void* symbol(const char* name) const {
    if (!handle_) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
  }

  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }

  // The entry point under whichever name this deliverable exports.
  UserModFunction entry_point() const {
    for (const char* name : {"User_Mod", "user_mod", "USER_MOD"})
      if (auto f = function<UserModFunction>(name)) return f;
    return nullptr;
  }

 private:
  void* handle_ = nullptr;
};

// Sentinels for arguments a task must leave alone; compared bit for bit.
constexpr double kRealSentinel = -7.77e77;
constexpr int kIntSentinel = -777777;

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// All 31 arguments of one call, every output pre-filled with a sentinel.
struct Call {
  int IDTask = 0, iModel = 0, iUndrained = 0, iStep = 1, iTer = 1, iElement = 1, iPoint = 1;
  double host8 = kRealSentinel, host9 = kRealSentinel, host10 = kRealSentinel, host11 = kRealSentinel,
         host12 = kRealSentinel;
  double Props[100];
  double SigStart[6], PwStart = 0.0, StateVarStart[4], dStrain[6];
  double D66[36], BulkWater = kRealSentinel;
  double Sig[6], Pw = kRealSentinel, StateVar[4];
  int iPlastic = kIntSentinel, nStat = kIntSentinel, NonSym = kIntSentinel, StrsDep = kIntSentinel,
      TimeDep = kIntSentinel, Tangent = kIntSentinel;
  int OutputDir[300];
  int OutputDirLen = 0;
  int AbortFlag = 0;

  Call() {
    for (double& p : Props) p = 0.0;
    for (double* a : {SigStart, dStrain})
      for (int i = 0; i < 6; ++i) a[i] = 0.0;
    for (double* a : {StateVarStart, StateVar})
      for (int i = 0; i < 4; ++i) a[i] = kRealSentinel;
    for (double& d : D66) d = kRealSentinel;
    for (double& s : Sig) s = kRealSentinel;
    for (int& c : OutputDir) c = 0;
  }

  void set_output_dir(const std::string& dir) {
    OutputDirLen = static_cast<int>(dir.size());
    for (std::size_t k = 0; k < dir.size() && k < 300; ++k) OutputDir[k] = static_cast<unsigned char>(dir[k]);
  }

  void invoke(UserModFunction entry) {
    entry(&IDTask, &iModel, &iUndrained, &iStep, &iTer, &iElement, &iPoint, &host8, &host9, &host10, &host11, &host12,
          Props, SigStart, &PwStart, StateVarStart, dStrain, D66, &BulkWater, Sig, &Pw, StateVar, &iPlastic, &nStat,
          &NonSym, &StrsDep, &TimeDep, &Tangent, OutputDir, &OutputDirLen, &AbortFlag);
  }
};

} // namespace soilhost
