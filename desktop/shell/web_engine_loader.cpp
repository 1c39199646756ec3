/*
 * Loads the engine module on a background thread and makes the engine from its entry point on
 * first use. The thread writes `entry_` and `load_error_` without a lock; engine() reads them only
 * after joining it.
 */
#include <dlfcn.h>

#include "desktop/shell/web_engine.hpp"

namespace vozira_kelvo::shell {

WebEngineLoader::~WebEngineLoader() {
    if (loader_.joinable()) loader_.join();
}

void WebEngineLoader::start() {
    // While the thread is unjoined, joinable() ends the test before `entry_` is read, so the two
    // never race. After a failed load that was joined, a new call tries again.
    if (loader_.joinable() || entry_ || engine_) return;
    loader_ = std::thread([this] {
        // Stays loaded for the rest of the run: the engine's libraries cannot be unloaded.
        void* module = ::dlopen(web_engine_module, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            load_error_ = ::dlerror();
            return;
        }
        entry_ = reinterpret_cast<Entry>(::dlsym(module, web_engine_entry));
        if (!entry_) load_error_ = std::string("no ") + web_engine_entry + " in " + web_engine_module;
    });
}

WebEngine* WebEngineLoader::engine(const PageServer& server, std::string& error) {
    if (engine_) return engine_.get();
    start();
    if (loader_.joinable()) loader_.join();
    if (!entry_) {
        error = "cannot load the page engine: " + load_error_;
        return nullptr;
    }
    engine_.reset(entry_(&server));
    return engine_.get();
}

void WebEngineLoader::release() { engine_.reset(); }

}  // namespace vozira_kelvo::shell
