// The module's imports from its page: each forwards to a handler the page
// (or a Node driver) sets on Module, so the module itself knows no page.
mergeInto(LibraryManager.library, {
  // The page's handler gets a wake function: called during the handler it
  // answers at once; called later, it goes on with the show from there.
  zarve_wait: function (now) {
    var asking = true;
    var answer = -1;
    Module['onWait'](now, function (granted) {
      if (asking) {
        answer = granted;
      } else {
        Module['_web_resume'](granted);
      }
    });
    asking = false;
    return answer;
  },
  zarve_console: function (text) {
    if (Module['onConsole']) Module['onConsole'](UTF8ToString(text));
  },
  zarve_notice: function (line) {
    if (Module['onNotice']) Module['onNotice'](UTF8ToString(line));
  },
  zarve_check_lines: function (text) {
    if (Module['onCheckLines']) Module['onCheckLines'](UTF8ToString(text));
  },
  zarve_seeked: function (now, tick, reached) {
    if (Module['onSeeked']) Module['onSeeked'](now, tick, reached);
  },
  zarve_show_ended: function (status) {
    if (Module['onShowEnded']) Module['onShowEnded'](status);
  },
});
