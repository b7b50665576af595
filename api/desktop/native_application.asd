// sprax.desktop.NativeApplication: the application as scripts see it, one
// object the player core makes at start-up. Here: the singleton accessor
// with its sandbox rule, the five edit commands of the default edit menu,
// which this platform never handles, and exit (desktop_compiled.cpp). The rest of the class comes
// with the other desktop classes.

package sprax.desktop {

import sprax.events.EventDispatcher;

public final class NativeApplication extends EventDispatcher {
    public function NativeApplication();

    public static function get nativeApplication():NativeApplication;

    public function copy():Boolean;
    public function cut():Boolean;
    public function paste():Boolean;
    public function clear():Boolean;
    public function selectAll():Boolean;

    public function exit(errorCode:int = 0):void;
}

}
