// The shell's global API object, injected into the top frame of every page of the main window
// before the page's own scripts run. `invoke` sends one call to the native side and resolves with
// its JSON result or rejects with the shell's refusal. The native side judges the call by the
// window and the committed origin it saw, never by anything written here; the frame key (put in by
// the shell when it injects this script) tells it the call came from a top frame, as frames inside
// the page reach the same channel but never get this script.
(() => {
  "use strict";
  if (window.velkarin || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.velkarin) {
    return;
  }
  const channel = window.webkit.messageHandlers.velkarin;
  const key = "@VELKARIN_FRAME_KEY@";
  const invoke = async (command, args = {}) => {
    let answer;
    try {
      answer = await channel.postMessage(JSON.stringify({ command: String(command), args, key }));
    } catch (failure) {
      throw new Error(failure && failure.message ? failure.message : String(failure));
    }
    return JSON.parse(answer);
  };
  Object.defineProperty(window, "velkarin", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
