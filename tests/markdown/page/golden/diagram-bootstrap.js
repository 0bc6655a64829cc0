(() => {
  if (!window.mermaid) { return; }
  window.__lumarooMermaidReady = false;
  const scheme = (getComputedStyle(document.documentElement).colorScheme || '').toLowerCase();
  const forcesLight = scheme.includes('only');
  const prefersDark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  window.mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: !forcesLight && prefersDark ? 'dark' : 'default'
  });
  window.mermaid.run({ querySelector: 'pre.mermaid' })
    .catch(() => {})
    .finally(() => { window.__lumarooMermaidReady = true; });
})();