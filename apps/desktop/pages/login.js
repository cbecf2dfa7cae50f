// Sign-in page: the pasted link goes to the shell, which opens it only for the paired panel.
"use strict";

const form = document.getElementById("form");
const error = document.getElementById("error");

form.addEventListener("submit", async (event) => {
  event.preventDefault();
  error.textContent = "";
  try {
    const bridge = window.didoDoruvir;
    const link = document.getElementById("link").value.trim();
    const result = bridge ? await bridge.openLogin(link) : { ok: false, error: null };
    if (!result.ok && result.error) error.textContent = result.error;
  } catch (e) {
    error.textContent = String(e);
  }
});
