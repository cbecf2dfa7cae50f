#pragma once
// Starting a coroutine that nobody awaits. Expected failures are handled inside the coroutines;
// anything that escapes one is logged here, in one place, and ends only that coroutine.
#include <exception>
#include <utility>

#include "log_sink.hpp"
#include "texts.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::devpanel {

template <typename Executor, typename Function>
void spawnLogged(const Executor& executor, Function&& function, LogSink& log) {
    asio::co_spawn(executor, std::forward<Function>(function), [&log](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            log.write(texts::kLogTaskFailed, {{"error", e.what()}});
        } catch (...) {
            log.write(texts::kLogTaskFailed);
        }
    });
}

}  // namespace velkarin::devpanel
