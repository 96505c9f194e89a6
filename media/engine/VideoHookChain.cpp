/*
 * Loads video hook plug-ins and runs them on decoded pictures. Add splits an option string into
 * arguments, loads the module named by the first one (one handle per path for the whole process),
 * resolves the module's entry points, configures it and appends it to the chain. Process calls the
 * hooks in the order they were added, and Release lets each one free its context, then empties the
 * chain.
 */
#include "media/engine/VideoHookChain.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "media/engine/FFmpegLogger.h"

namespace {

// Arguments beyond this count are dropped.
constexpr size_t kMaxArguments = 64;

// The modules loaded by this process, by path. They are never unloaded: a task may still be
// releasing hooks of a module while another task loads it.
std::mutex& ModuleLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, void*>& Modules() {
  static std::map<std::string, void*> modules;
  return modules;
}

}  // namespace

std::vector<std::string> TVideoHookChain::SplitArguments(const std::string& text) {
  // If the text holds any '|', only '|' separates arguments, so arguments may contain spaces;
  // otherwise spaces and tabs separate them. Empty pieces are dropped; e.g. "a.so||x y" gives
  // "a.so" and "x y".
  const bool piped = text.find('|') != std::string::npos;
  std::vector<std::string> args;
  std::string current;
  auto flush = [&] {
    if (!current.empty() && args.size() < kMaxArguments)
      args.push_back(current);
    current.clear();
  };
  for (char c : text) {
    if (piped ? c == '|' : (c == ' ' || c == '\t'))
      flush();
    else
      current += c;
  }
  flush();
  return args;
}

bool TVideoHookChain::Add(const std::string& arguments) {
  std::vector<std::string> args = SplitArguments(arguments);
  if (args.empty())
    return false;
  const std::string& path = args[0];
  void* module = nullptr;
  {
    // The lock covers both the lookup and the load, so two tasks adding the same path load it only
    // once.
    std::lock_guard<std::mutex> lock(ModuleLock());
    auto found = Modules().find(path);
    if (found != Modules().end()) {
      module = found->second;
    } else {
      // RTLD_LOCAL keeps each plug-in's symbols private, so every plug-in can export the same
      // names Process, Configure and Release.
      module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        const char* error = dlerror();
        FFLogger().Log(this, llError, error ? error : ("Cannot load " + path));
        return false;
      }
      Modules()[path] = module;
    }
  }
  THook hook;
  hook.Process = reinterpret_cast<FrameHookProcessFn>(dlsym(module, "Process"));
  if (!hook.Process) {
    FFLogger().LogFmt(this, llError, "Failed to find Process entrypoint in %s\n", path.c_str());
    return false;
  }
  auto configure = reinterpret_cast<FrameHookConfigureFn>(dlsym(module, "Configure"));
  // Configure may be missing only when no arguments follow the path.
  if (!configure && args.size() > 1) {
    FFLogger().LogFmt(this, llError, "Failed to find Configure entrypoint in %s\n", path.c_str());
    return false;
  }
  hook.Release = reinterpret_cast<FrameHookReleaseFn>(dlsym(module, "Release"));
  if (configure) {
    // argv points into args, which lives until Configure returns, and ends with a null entry as a
    // C main's argv does.
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (configure(&hook.Context, static_cast<int>(args.size()), argv.data()) != 0) {
      FFLogger().LogFmt(this, llError, "Failed to Configure %s\n", path.c_str());
      return false;
    }
  }
  // A hook that failed any step is never added, so its Release is never called.
  hooks_.push_back(hook);
  return true;
}

void TVideoHookChain::Process(Picture& picture, int pixFmt, int width, int height, int64_t pts) {
  for (const THook& hook : hooks_)
    hook.Process(hook.Context, &picture, pixFmt, width, height, pts);
}

void TVideoHookChain::Release() {
  for (const THook& hook : hooks_)
    if (hook.Release)
      hook.Release(hook.Context);
  hooks_.clear();
}
