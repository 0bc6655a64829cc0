(() => {
  if (!window.hljs) { return; }
  const scheme = (getComputedStyle(document.documentElement).colorScheme || '').toLowerCase();
  const forcesLight = scheme.includes('only');
  const prefersDark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  const useDark = !forcesLight && prefersDark;
  const light = document.getElementById('lumaroo-hljs-light');
  const dark = document.getElementById('lumaroo-hljs-dark');
  if (light) { light.disabled = useDark; }
  if (dark) { dark.disabled = !useDark; }
  document.querySelectorAll('pre code[class*="language-"]').forEach((element) => {
    try {
      window.hljs.highlightElement(element);
    } catch (error) {
      /* Unknown language keeps the plain block. */
    }
  });
})();