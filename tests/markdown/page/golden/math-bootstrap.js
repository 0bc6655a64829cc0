(() => {
  if (!window.katex) { return; }
  document.querySelectorAll('.math').forEach((element) => {
    const isBlock = element.classList.contains('math-block');
    const tex = element.textContent || '';
    const target = document.createElement(isBlock ? 'div' : 'span');
    target.className = element.className + ' math-rendered';
    const line = element.getAttribute('data-source-line');
    if (line) { target.setAttribute('data-source-line', line); }
    try {
      window.katex.render(tex, target, { displayMode: isBlock, throwOnError: true, strict: false });
      element.replaceWith(target);
    } catch (error) {
      /* Keep the plain code-style fallback for invalid TeX. */
    }
  });
})();