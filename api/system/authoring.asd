// quarn.utils: the services of an authoring tool, present so that content
// written for one loads here. CustomActions and XMLUI refuse every call
// with IllegalOperationError 2013 (after CustomActions' null checks); a
// ProductManager has nothing installed or running and downloads nothing.
// Natives in authoring_classes.cpp, the compiled half of ProductManager
// beside them.

package quarn.utils {

import sprax.events.EventDispatcher;

[native(cls="CustomActionsClass")]
public final class CustomActions {
    [recipe(ctor)] public function CustomActions();
    [native] public static function installActions(name:String, data:String):void;
    [native] public static function uninstallActions(name:String):void;
    [native] public static function getActions(name:String):String;
    [native] public static function get actionsList():Array;
}

[native(cls="XMLUIClass")]
public final class XMLUI {
    [recipe(ctor)] public function XMLUI();
    [native] public static function getProperty(name:String):String;
    [native] public static function setProperty(name:String, value:String):void;
    [native] public static function accept():void;
    [native] public static function cancel():void;
}

[native(cls="ProductManagerClass", instance="ProductManagerObject")]
public final class ProductManager extends EventDispatcher {
    public function ProductManager(name:String = null, shared:Boolean = false);
    [native] private function ctor(name:String, shared:Boolean):void;

    [native] public function get running():Boolean;
    [native] public function get installed():Boolean;
    [native] public function get installedVersion():String;
    [native] public function launch(arguments:String = null):Boolean;
    // The path of fileName under pathElements, each part checked by
    // validate, asked of doDownload; null without a file name.
    public function download(caption:String = null, fileName:String = null, pathElements:Array = null):Boolean;
    [native] public function doSelfUpgrade(os:String):Boolean;
    [native] private function doDownload(caption:String, path:String):Boolean;
    // The part unchanged when every character is a letter, a digit, "-" or
    // "_"; otherwise a new ArgumentError without arguments.
    private function validate(part:String):String;
}

}
