// sprax.system.sxcommand and its internal class SXCommand: a named command
// with an argument text for the player's host. The native checks the
// caller and queues the command as a player URL request
// (zemplar::SXCommandClass, host_command_class.h); the function is
// compiled (host_command_compiled.cpp).

package sprax.system {

[native(cls="SXCommandClass")]
final class SXCommand {
    [recipe(ctor)] public function SXCommand();

    [native] public static function _sxcommand(command:String, args:String):void;
}

public function sxcommand(command:String, args:String = ""):void;

}
