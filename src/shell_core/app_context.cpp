/*
 * Builds the AppContext from a fixed configuration with one default window, the bundle icon paths,
 * the prepared embedded assets and the granted plugin commands. build_app_context_on_thread runs
 * the same builder on a thread with an 8 MiB stack and waits for it. An exception thrown while
 * building comes back as an Internal failure carrying its message.
 */
#include "shell_core/app_context.h"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "shell_core/plugin_router.h"
#include "util/env.h"

namespace tesselog::shell {

AppContext build_app_context(EmbeddedAssetTable&& assets, std::span<const unsigned char> default_icon_png) {
  AppConfig config;
  // One identifier names the per-user data folders of the core and of the web view.
  config.identifier = std::string(env::kAppIdentifier);
  config.windows.push_back(WindowConfig{});
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  // Assets are prepared here, before they are moved into the context.
  assets.setup();
  return AppContext{std::move(config), std::move(assets), default_icon_png, PackageInfo{}, granted_plugin_commands()};
}

namespace {
struct Job {
  EmbeddedAssetTable assets;
  std::span<const unsigned char> icon;
  std::optional<AppContext> result;
  std::string error;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Exceptions are caught on the worker thread and stored; the result stays empty and error holds
  // the message.
  try {
    job->result.emplace(build_app_context(std::move(job->assets), job->icon));
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}
}  // namespace

Result<AppContext> build_app_context_on_thread(EmbeddedAssetTable assets,
                                               std::span<const unsigned char> default_icon_png) {
  // The job lives on the caller's stack, which lasts through the thread's whole run because the
  // caller joins before returning.
  Job job{std::move(assets), default_icon_png, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, 8388608);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  // A failure either to set the stack size or to create the thread lands here, and no thread was
  // started.
  if (rc != 0) return fail(ErrorCode::Internal, "unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  // An empty result means run_job caught an exception.
  if (!job.result) return fail(ErrorCode::Internal, "the generated application context failed during its creation: " + job.error);
  return std::move(*job.result);
}

}  // namespace tesselog::shell
