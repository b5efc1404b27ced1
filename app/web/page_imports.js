// The module's imports from its page: each forwards to a handler the page
// (or a Node driver) sets on Module, so the module itself knows no page.
mergeInto(LibraryManager.library, {
  zarve_wait__deps: ['$Asyncify'],
  zarve_wait: function (now) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['onWait'](now, wakeUp);
    });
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
