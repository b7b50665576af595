// sprax.desktop.NativeProcess and its start parameters: this platform starts
// no processes. NativeProcess says it is unsupported, start throws Error
// 3219 without looking at its argument and everything else answers fixed
// values; NativeProcessStartupInfo keeps nothing. Compiled
// (native_process_compiled.cpp).

package sprax.desktop {

import sprax.events.EventDispatcher;
import sprax.filesystem.File;
import sprax.utils.IDataInput;
import sprax.utils.IDataOutput;

public class NativeProcessStartupInfo {
    [recipe(ctor)] public function NativeProcessStartupInfo();
    public function get executable():File;
    [recipe(empty)] public function set executable(value:File):void;
    public function get workingDirectory():File;
    [recipe(empty)] public function set workingDirectory(value:File):void;
    public function get arguments():Vector.<String>;
    [recipe(empty)] public function set arguments(value:Vector.<String>):void;
}

public class NativeProcess extends EventDispatcher {
    [recipe(ctor)] public function NativeProcess();
    public static function get isSupported():Boolean;
    public function start(info:NativeProcessStartupInfo):void;
    [recipe(empty)] public function closeInput():void;
    [recipe(empty)] public function exit(force:Boolean = false):void;
    public function get running():Boolean;
    public function get standardInput():IDataOutput;
    public function get standardOutput():IDataInput;
    public function get standardError():IDataInput;
}

}
