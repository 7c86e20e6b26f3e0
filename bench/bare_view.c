/* A bare WebKitGTK view: loads a built UI from disk and prints a line when
 * the page's first call arrives (answered with null). The start-up benchmark
 * compares the application against it. Usage: bare_view DIST_DIR */
#include <stdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* invoke posts only the command name to the "bench" handler, dropping the arguments, and gives the
   page null whatever the reply holds. listen hands back an unsubscribe function that does nothing. */
static const char *kShim =
    "window.__VARNOKE__ = { label: 'main', updateUrl: '', dispatch() {}, listen() { return () => {}; },"
    " invoke(cmd) { return window.webkit.messageHandlers.bench.postMessage(String(cmd)).then(() => null); } };";

static gboolean on_call(WebKitUserContentManager *m, JSCValue *v, WebKitScriptMessageReply *reply, gpointer d) {
  /* Static, so the line is printed once per process. The flush matters when stdout is a pipe,
     because the program keeps running in gtk_main and the line would stay in the buffer. */
  static gboolean first = TRUE;
  if (first) { first = FALSE; printf("DEBUG: first command answered\n"); fflush(stdout); }
  JSCValue *null_value = jsc_value_new_null(jsc_value_get_context(v));
  webkit_script_message_reply_return_value(reply, null_value);
  g_object_unref(null_value);
  return TRUE;
}

int main(int argc, char **argv) {
  if (argc < 2 || !gtk_init_check(&argc, &argv)) return 2;
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  /* Injected at document start, so that the object exists before the page's own scripts look for
     it. */
  webkit_user_content_manager_add_script(ucm, webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
  /* The signal detail, the registered name and the name used in kShim must all agree. Connecting
     before registering leaves no moment in which a message finds no handler. */
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_call), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  WebKitSettings *s = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_allow_file_access_from_file_urls(s, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, TRUE);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  char *path = g_build_filename(argv[1], "index.html", NULL);
  /* DIST_DIR must be absolute, since g_filename_to_uri gives NULL for a relative path. */
  char *uri = g_filename_to_uri(path, NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  g_free(path);
  gtk_main();
  return 0;
}
