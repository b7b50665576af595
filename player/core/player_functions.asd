// The package-level functions of the player's class library whose bodies are
// natives of the player core (player_global_functions.h): each receives the
// global object of this script and reaches its player toplevel through it.

package {
[native(fn="zemplar::PlayerGlobalFunctions::trace")] public function trace(...rest):void;
}

package sprax.utils {
[native(fn="zemplar::PlayerGlobalFunctions::getTimer")] public function getTimer():int;
[native(fn="zemplar::PlayerGlobalFunctions::getDefinitionByName")] public function getDefinitionByName(name:String):Object;
[native(fn="zemplar::PlayerGlobalFunctions::escapeMultiByte")] public function escapeMultiByte(value:String):String;
[native(fn="zemplar::PlayerGlobalFunctions::unescapeMultiByte")] public function unescapeMultiByte(value:String):String;
[native(fn="zemplar::PlayerGlobalFunctions::getAliasName")] public function getAliasName(value:*):String;
}

package sprax.net {
[native(fn="zemplar::PlayerGlobalFunctions::registerClassAlias")] public function registerClassAlias(aliasName:String, classObject:Class):void;
[native(fn="zemplar::PlayerGlobalFunctions::getClassByAlias")] public function getClassByAlias(aliasName:String):Class;
}

package sprax.debugger {
[native(fn="zemplar::PlayerGlobalFunctions::enterDebugger")] public function enterDebugger():void;
}

package sprax.profiler {
[native(fn="zemplar::PlayerGlobalFunctions::profile")] public function profile(on:Boolean):void;
[native(fn="zemplar::PlayerGlobalFunctions::showRedrawRegions")] public function showRedrawRegions(on:Boolean, color:uint = 16711680):void;
}

package quarn.utils {
[native(fn="zemplar::PlayerGlobalFunctions::VxExecute")] public function VxExecute(command:String):String;
[native(fn="zemplar::PlayerGlobalFunctions::VxEndCommand")] public function VxEndCommand(status:Boolean, text:String):void;
}
