// The page's own behaviour, beside htmx: no inline handlers, so the
// content policy needs neither 'unsafe-inline' nor 'unsafe-eval'.
(() => {
  const alertBox = () => document.getElementById('alert');
  const notice = () => document.getElementById('notice');
  let noticeTimer = 0;
  let current = null; // the project whose secrets are shown

  const showError = (text) => {
    const box = alertBox();
    box.textContent = text;
    box.classList.remove('hidden');
  };
  const clearError = () => {
    const box = alertBox();
    box.textContent = '';
    box.classList.add('hidden');
  };
  const say = (text) => {
    const n = notice();
    n.textContent = text;
    n.classList.remove('invisible');
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => n.classList.add('invisible'), 2000);
  };

  const changing = (verb) => verb === 'post' || verb === 'put' || verb === 'delete';

  const markCurrent = () => {
    document.querySelectorAll('#project-list [data-project]').forEach((entry) => {
      const link = entry.querySelector('.project-link');
      if (!link) return;
      if (entry.dataset.project === current) link.setAttribute('aria-current', 'true');
      else link.removeAttribute('aria-current');
    });
  };

  const recount = () => {
    const body = document.getElementById('secret-table-body');
    const count = document.getElementById('secret-count');
    if (!body || !count) return;
    const n = body.querySelectorAll('tr[id^="secret-row-"]').length;
    const text = `${n} ${n === 1 ? 'secret' : 'secrets'}`;
    if (count.textContent !== text) count.textContent = text; // else no mutation, no loop
    if (n === 0 && !body.querySelector('tr')) {
      const row = document.createElement('tr');
      const cell = document.createElement('td');
      cell.colSpan = 4;
      cell.className = 'py-3 text-gray-400';
      cell.textContent = 'No secrets yet. Add one above.';
      row.append(cell);
      body.append(row);
    }
  };

  document.addEventListener('htmx:beforeRequest', (e) => {
    const elt = e.detail.elt;
    elt.setAttribute('aria-busy', 'true');
    if (elt.tagName === 'FORM') elt.querySelectorAll('button[type=submit]').forEach((b) => { b.disabled = true; });
  });

  document.addEventListener('htmx:afterRequest', (e) => {
    const { elt, successful, requestConfig } = e.detail;
    elt.removeAttribute('aria-busy');
    if (elt.tagName === 'FORM') elt.querySelectorAll('button[type=submit]').forEach((b) => { b.disabled = false; });
    if (!successful) return;
    clearError();
    if (elt.matches('form[data-reset]')) elt.reset();
    if (requestConfig && changing(requestConfig.verb)) say('saved');
  });

  document.addEventListener('htmx:responseError', (e) => {
    const xhr = e.detail.xhr;
    showError((xhr.responseText || '').trim() || `the manager answered ${xhr.status}`);
  });
  document.addEventListener('htmx:sendError', () => {
    showError('the manager did not answer: is sv manage still running?');
  });

  document.addEventListener('htmx:afterSettle', () => {
    const area = document.querySelector('[data-area-project]');
    current = area ? area.dataset.areaProject : null;
    markCurrent();
    recount();
  });

  // A row removed by its delete button leaves no event on the page (the
  // row that would carry it is gone): watch the table instead.
  new MutationObserver(recount).observe(document.getElementById('secret-area'), {
    childList: true,
    subtree: true,
  });

  document.addEventListener('click', async (e) => {
    const copy = e.target.closest('[data-copy]');
    if (!copy) return;
    try {
      const res = await fetch(copy.dataset.copy, { credentials: 'same-origin' });
      const text = await res.text();
      if (!res.ok) throw new Error(text.trim() || `the manager answered ${res.status}`);
      const doc = new DOMParser().parseFromString(text, 'text/html');
      const pre = doc.querySelector('pre');
      await navigator.clipboard.writeText(pre ? pre.textContent : '');
      clearError();
      say('copied');
    } catch (err) {
      showError(`copy failed: ${err.message}`);
    }
  });

  // Escape leaves an edit without saving.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    const row = e.target.closest && e.target.closest('tr');
    const cancel = row && row.querySelector('[data-cancel]');
    if (cancel) {
      e.preventDefault();
      cancel.click();
    }
  });
})();
