// sprax.events.UncaughtErrorEvents: the dispatcher that loaders and loader
// infos hand out; the player dispatches UncaughtErrorEvent objects on it.

package sprax.events {

public class UncaughtErrorEvents extends EventDispatcher {
}

}
