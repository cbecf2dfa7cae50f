// Start page: the sign-in button asks the shell to open the panel's sign-in.
"use strict";

const loginButton = document.getElementById("login");
const loginError = document.getElementById("login-error");

loginButton.addEventListener("click", async () => {
  loginError.textContent = "";
  loginButton.disabled = true;
  try {
    const bridge = window.didoDoruvir;
    const result = bridge ? await bridge.startLogin() : { ok: false, error: null };
    if (!result.ok) loginError.textContent = result.error || "Giriş sayfası açılamadı.";
  } catch (e) {
    loginError.textContent = String(e);
  } finally {
    loginButton.disabled = false;
  }
});
