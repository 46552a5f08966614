#include "shell/app_builder.hpp"
#include "shell/linux/shell_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell {
namespace {

class GtkAppBuilder final : public AppBuilder {
  public:
    void add_service(std::unique_ptr<Service> service) override {
        services_.push_back(std::move(service));
    }

    void set_setup_hook(SetupHook hook) override { hook_ = std::move(hook); }

    std::expected<void, std::string> run(AppConfig config) override {
        auto opened = gtk_backend::ShellApp::open(std::move(config), std::move(services_));
        if (!opened)
            return std::unexpected(opened.error());
        app_ = *opened;

        // The windows wait for the loop to be running. The setup hook waits for
        // the start page to have loaded: its scripts define the hooks that the
        // update task calls, and a quick answer must not find them missing.
        g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<GtkAppBuilder*>(data);
                self->app_->create_main_window();
                g_signal_connect(self->app_->window(), "destroy", G_CALLBACK(gtk_main_quit),
                                 nullptr);
                if (WebKitWebView* view = self->app_->web_view())
                    self->setup_handler_ =
                        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
                else
                    self->call_setup_hook();
                return G_SOURCE_REMOVE;
            },
            this);
        gtk_main();
        return {};
    }

  private:
    // The first finished load (a failed one finishes too) starts the setup.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<GtkAppBuilder*>(data);
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        g_signal_handler_disconnect(view, self->setup_handler_);
        self->setup_handler_ = 0;
        self->call_setup_hook();
    }

    void call_setup_hook() {
        if (hook_)
            hook_(app_);
    }

    gulong setup_handler_ = 0;
    std::vector<std::unique_ptr<Service>> services_;
    SetupHook hook_;
    std::shared_ptr<gtk_backend::ShellApp> app_;
};

} // namespace

std::unique_ptr<AppBuilder> make_app_builder() {
    return std::make_unique<GtkAppBuilder>();
}

} // namespace quorvan::shell
