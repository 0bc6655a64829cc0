/*
 * Builds, as text, the JavaScript that a preview page runs; nothing is executed here. The page
 * script joins three fragments inside one function, so they share helpers and labels without
 * adding those to the page's global names. What other code needs is put on window: the click
 * handler asks there whether an image takes the click, and the copy script finds the image cleanup
 * there. The scroll script carries its own copy of the anchor function, and the colour scheme
 * script stands alone.
 */
#include "preview/web/PreviewPageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace lumaroo {

namespace {

// The image part of the page script. Labels arrive as `showOriginalLabel` and `fitLabel`.
const char* const imageExpansionScript = R"JS(
  var savedAttributeNames = ['title', 'tabindex', 'role', 'aria-label', 'aria-pressed',
    'data-lumaroo-preview-image', 'data-lumaroo-preview-expanded'];
  var savedAttributes = {};
  var installedCount = 0;
  function closestOf(node, selector) {
    return node && node.closest ? node.closest(selector) : null;
  }
  function isEligibleImage(node) {
    return !!node && node.tagName === 'IMG' && !!closestOf(node, '.article') &&
      !closestOf(node, '.katex') && !closestOf(node, '.katex-display');
  }
  function isInteractiveImage(node) {
    return isEligibleImage(node) && node.hasAttribute('data-lumaroo-preview-image') && !closestOf(node, 'a[href]');
  }
  function markExpandedImages() {
    var any = document.querySelector('.article img[data-lumaroo-preview-expanded="true"]') !== null;
    document.documentElement.classList.toggle('lumaroo-preview-image-expanded', any);
  }
  function showExpanded(image, expanded) {
    image.setAttribute('data-lumaroo-preview-expanded', expanded ? 'true' : 'false');
    markExpandedImages();
    if (closestOf(image, 'a[href]')) { return; }
    var hint = expanded ? fitLabel : showOriginalLabel;
    var saved = savedAttributes[image.getAttribute('data-lumaroo-preview-image')] || {};
    var title = saved.title;
    image.setAttribute('title', title !== null && title !== undefined ? title + '\n' + hint : hint);
    image.setAttribute('aria-pressed', expanded ? 'true' : 'false');
    var alt = image.getAttribute('alt');
    image.setAttribute('aria-label', alt ? alt + '. ' + hint : hint);
  }
  function installImage(image) {
    if (!isEligibleImage(image) || image.hasAttribute('data-lumaroo-preview-image')) { return; }
    var identifier = String(installedCount);
    installedCount += 1;
    var saved = {};
    savedAttributeNames.forEach(function (name) {
      saved[name] = image.hasAttribute(name) ? image.getAttribute(name) : null;
    });
    savedAttributes[identifier] = saved;
    image.setAttribute('data-lumaroo-preview-image', identifier);
    if (!closestOf(image, 'a[href]')) {
      image.tabIndex = 0;
      image.setAttribute('role', 'button');
    }
    showExpanded(image, false);
  }
  function toggleImage(image) {
    showExpanded(image, image.getAttribute('data-lumaroo-preview-expanded') !== 'true');
    try { image.focus({ preventScroll: true }); } catch (error) {}
  }
  Array.prototype.forEach.call(document.querySelectorAll('.article img'), installImage);
  document.addEventListener('load', function (event) {
    if (event.target && event.target.tagName === 'IMG') { installImage(event.target); }
  }, true);
  window.__lumarooPreviewImageAt = function (target) {
    return isInteractiveImage(target) ? target : null;
  };
  window.__lumarooCleanPreviewImagesForCopy = function (element) {
    Array.prototype.forEach.call(element.querySelectorAll('img[data-lumaroo-preview-image]'), function (image) {
      var saved = savedAttributes[image.getAttribute('data-lumaroo-preview-image')];
      if (!saved) { return; }
      savedAttributeNames.forEach(function (name) {
        if (saved[name] === null) { image.removeAttribute(name); } else { image.setAttribute(name, saved[name]); }
      });
    });
  };
  document.addEventListener('dblclick', function (event) {
    if (!isInteractiveImage(event.target) || event.button !== 0) { return; }
    if (event.metaKey || event.ctrlKey || event.altKey || event.shiftKey) { return; }
    event.preventDefault();
    event.stopPropagation();
    toggleImage(event.target);
  });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') {
      var expanded = document.querySelectorAll('.article img[data-lumaroo-preview-expanded="true"]');
      if (expanded.length === 0) { return; }
      Array.prototype.forEach.call(expanded, function (image) { showExpanded(image, false); });
      event.preventDefault();
      return;
    }
    if ((event.key === 'Enter' || event.key === ' ') && !event.repeat && isInteractiveImage(event.target) &&
        !event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey) {
      event.preventDefault();
      event.stopPropagation();
      toggleImage(event.target);
    }
  });
)JS";

// Shared by the page script and the scroll script, which may run before the page script did.
const char* const sourceAnchorsFunction = R"JS(
  function lumarooSourceAnchors() {
    var anchors = [];
    Array.prototype.forEach.call(document.querySelectorAll('[data-source-line]'), function (element, index) {
      var line = parseInt(element.getAttribute('data-source-line') || '0', 10);
      if (isFinite(line) && line > 0) { anchors.push({ element: element, line: line, index: index }); }
    });
    anchors.sort(function (a, b) { return a.line - b.line || a.index - b.index; });
    return anchors;
  }
)JS";

// Needs closestOf and lumarooSourceAnchors from the fragments it shares a function with. The
// target is the nearest marked ancestor, else one among the elements stacked under the pointer,
// else the first anchor in line order whose box, widened by 16 px at the sides and 6 px above and
// below, holds the point. The text offset counts the characters before the caret; without a usable
// caret it is estimated from the height, so a click 30 px into a 120 px element of 200 characters
// gives 50. Links, expandable images and clicks that leave text selected post nothing.
const char* const sourceLineClickScript = R"JS(
  window.__lumarooSourceAnchors = lumarooSourceAnchors;
  window.__lumarooSourceTargetAt = function (event) {
    var direct = closestOf(event.target, '[data-source-line]');
    if (direct) { return direct; }
    if (document.elementsFromPoint) {
      var stacked = document.elementsFromPoint(event.clientX, event.clientY);
      for (var i = 0; i < stacked.length; i += 1) {
        var found = closestOf(stacked[i], '[data-source-line]');
        if (found) { return found; }
      }
    }
    var anchors = lumarooSourceAnchors();
    for (var j = 0; j < anchors.length; j += 1) {
      var rect = anchors[j].element.getBoundingClientRect();
      if (rect.width <= 0 || rect.height <= 0) { continue; }
      if (event.clientX >= rect.left - 16 && event.clientX <= rect.right + 16 &&
          event.clientY >= rect.top - 6 && event.clientY <= rect.bottom + 6) {
        return anchors[j].element;
      }
    }
    return null;
  };
  window.__lumarooClickTextMetrics = function (element, event) {
    var text = element.innerText || element.textContent || '';
    var textLength = text.length;
    if (textLength === 0) { return { textOffset: null, textLength: 0 }; }
    var caret = null;
    if (document.caretRangeFromPoint) {
      caret = document.caretRangeFromPoint(event.clientX, event.clientY);
    } else if (document.caretPositionFromPoint) {
      var position = document.caretPositionFromPoint(event.clientX, event.clientY);
      if (position) {
        caret = document.createRange();
        caret.setStart(position.offsetNode, position.offset);
        caret.collapse(true);
      }
    }
    var offset;
    if (caret && element.contains(caret.startContainer)) {
      var before = document.createRange();
      before.selectNodeContents(element);
      before.setEnd(caret.startContainer, caret.startOffset);
      offset = before.toString().length;
    } else {
      var box = element.getBoundingClientRect();
      var ratio = box.height > 0 ? (event.clientY - box.top) / box.height : 0;
      offset = textLength * Math.min(1, Math.max(0, ratio));
    }
    return { textOffset: Math.min(textLength, Math.max(0, Math.round(offset))), textLength: textLength };
  };
  document.addEventListener('click', function (event) {
    if (closestOf(event.target, 'a[href]')) { return; }
    if (window.__lumarooPreviewImageAt && window.__lumarooPreviewImageAt(event.target)) { return; }
    var selection = window.getSelection ? window.getSelection() : null;
    if (selection && String(selection).trim().length > 0) { return; }
    var element = window.__lumarooSourceTargetAt(event);
    if (!element) { return; }
    var line = parseInt(element.getAttribute('data-source-line') || '0', 10);
    if (!isFinite(line) || line <= 0) { return; }
    var metrics = window.__lumarooClickTextMetrics(element, event);
    var message = { line: line, textOffset: metrics.textOffset, textLength: metrics.textLength };
    var handler = window.__lumarooSourceLineHandler;
    if (handler && handler.postMessage) { handler.postMessage(message); }
  });
)JS";

} // namespace

// Encodes the text inside an array and strips the brackets: a"b becomes ["a\"b"] and then "a\"b".
// The result includes its own quotes, so callers put it into a script as it is.
QString javaScriptStringLiteral(const QString& text)
{
    // A one-element array is the portable way to get JSON of a bare string out of QJsonDocument.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // An empty text already gives four bytes, [""], so anything shorter holds no string and is
    // answered with an empty literal.
    if (json.size() < 4) {
        return QStringLiteral("\"\"");
    }
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // These replacements have to follow the JSON encoding, which would otherwise double their
    // backslashes and make the page show the escape itself. JSON writes a backslash in the text as
    // two, so an escape added after it still stands by itself.
    literal.replace(u'<', QStringLiteral("\\u003c"));
    // JSON lets this character and the next one stand unescaped, while JavaScript before ES2019
    // treated them as line ends inside a string literal.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

// The flag on window makes a second run in the same page return early; with two sets of listeners,
// one double click would toggle an image twice and seem to do nothing. The labels must be assigned
// before the image fragment, because that fragment installs the images already present at once and
// writes the hints into their attributes.
QString previewPageScript(const QString& showOriginalLabel, const QString& fitLabel)
{
    return QStringLiteral("(function () {\n"
                          "  if (window.__lumarooSourceLineClickInstalled === true) { return; }\n"
                          "  window.__lumarooSourceLineClickInstalled = true;\n"
                          "  var showOriginalLabel = ") +
           javaScriptStringLiteral(showOriginalLabel) + QStringLiteral(";\n  var fitLabel = ") +
           javaScriptStringLiteral(fitLabel) + QStringLiteral(";\n") + QString::fromUtf8(imageExpansionScript) +
           QString::fromUtf8(sourceAnchorsFunction) + QString::fromUtf8(sourceLineClickScript) +
           QStringLiteral("})();\n");
}

QString previewScrollScript(int line, double progress)
{
    // snprintf with "%.5f" under the C locale the application never changes: no decimal comma.
    char progressText[32];
    // Five decimals keep the rounding within half a pixel for a scroll range of 100000 px.
    std::snprintf(progressText, sizeof progressText, "%.5f", progress);
    return QStringLiteral("(function () {\n") + QString::fromUtf8(sourceAnchorsFunction) +
           QStringLiteral("  var line = ") + QString::number(line) + QStringLiteral(";\n  var progress = ") +
           QString::fromLatin1(progressText) + QStringLiteral(R"JS(;
  var scroller = document.scrollingElement || document.documentElement || document.body;
  if (!scroller) { return; }
  var maxY = Math.max(0, scroller.scrollHeight - window.innerHeight);
  var target = null;
  var anchors = lumarooSourceAnchors();
  for (var i = 0; i < anchors.length; i += 1) {
    if (anchors[i].line > line) { break; }
    target = anchors[i].element;
  }
  if (target) {
    var desiredY = Math.max(0, window.scrollY + target.getBoundingClientRect().top - 0.20 * window.innerHeight);
    window.scrollTo(0, Math.min(maxY, desiredY));
  } else {
    window.scrollTo(0, maxY * progress);
  }
})();
)JS");
}

// The selected ranges are cloned into a div that is not part of the page, so the cleanup restores
// the original image attributes in the copy and leaves the visible images alone. It has to run
// before innerHTML is read. The cleanup is looked up first, since the page script may not have run
// yet. The function's return value is the value of the whole script.
QString previewSelectionCopyScript()
{
    return QStringLiteral(R"JS((function () {
  var selection = window.getSelection ? window.getSelection() : null;
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) { return null; }
  var container = document.createElement('div');
  for (var i = 0; i < selection.rangeCount; i += 1) {
    container.appendChild(selection.getRangeAt(i).cloneContents());
  }
  if (window.__lumarooCleanPreviewImagesForCopy) { window.__lumarooCleanPreviewImagesForCopy(container); }
  return { text: selection.toString(), html: container.innerHTML };
})();
)JS");
}

// The native function is kept before it is replaced, as the replacement still calls it. If the
// root declares dark, a query for dark becomes "all" and one for light becomes "not all", so the
// caller gets a real MediaQueryList either way. The declaration is read at each call, because the
// root may have no style yet when this script runs. Combined queries, and roots that declare
// neither scheme or both, go to the engine unchanged.
QString previewColorSchemeScript()
{
    return QStringLiteral(R"JS((function () {
  var nativeMatchMedia = window.matchMedia.bind(window);
  var schemeQuery = /^\s*\(\s*prefers-color-scheme\s*:\s*(dark|light)\s*\)\s*$/i;
  window.matchMedia = function (query) {
    var asked = schemeQuery.exec(String(query));
    var root = document.documentElement;
    var declared = root ? String(getComputedStyle(root).colorScheme || '').trim() : '';
    if (!asked || (declared !== 'dark' && declared !== 'light')) {
      return nativeMatchMedia(query);
    }
    return nativeMatchMedia(asked[1].toLowerCase() === declared ? 'all' : 'not all');
  };
})();
)JS");
}

} // namespace lumaroo
