// Paints the stored colour set before the page's own script runs, so the window
// never flashes another background at start. Same rules as the theme provider:
// the stored choice counts only under version "2" when it was chosen; the
// default set is dark.
;(function () {
  var theme = 'dark'
  try {
    var key = 'tesselog:theme'
    var stored = localStorage.getItem(key)
    if (localStorage.getItem(key + ':version') === '2' && localStorage.getItem(key + ':chosen') === '1' && stored) {
      theme = stored
    }
  } catch (e) {
    // no storage: the default set
  }
  var dark = theme === 'system' ? window.matchMedia('(prefers-color-scheme: dark)').matches : theme === 'dark'
  var root = document.documentElement
  root.classList.toggle('dark', dark)
  // Until the stylesheet applies; the theme provider removes it.
  root.style.backgroundColor = dark ? '#1e1e1e' : '#fff'
})()
