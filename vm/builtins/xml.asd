// The E4X classes XML, XMLList and QName. Their methods are natives over the
// node tree; the compiled halves are the class initialisers with their
// prototype functions, the XML settings statics, XML's length, the namespace
// methods, valueOf, QName's toString and the constructor bodies.

package {

[native(cls="XMLClass", instance="XMLObject")]
[cinit(compiled)]
public final dynamic class XML {
    public static const length:int = 1;

    // Global settings of the class object.
    [native] public static function get ignoreComments():Boolean;
    [native] public static function set ignoreComments(value:Boolean):void;
    [native] public static function get ignoreProcessingInstructions():Boolean;
    [native] public static function set ignoreProcessingInstructions(value:Boolean):void;
    [native] public static function get ignoreWhitespace():Boolean;
    [native] public static function set ignoreWhitespace(value:Boolean):void;
    [native] public static function get prettyPrinting():Boolean;
    [native] public static function set prettyPrinting(value:Boolean):void;
    [native] public static function get prettyIndent():int;
    [native] public static function set prettyIndent(value:int):void;

    AS3 static function settings():Object;
    AS3 static function setSettings(o:Object = null):void;
    AS3 static function defaultSettings():Object;

    [native] AS3 function addNamespace(ns:*):XML;
    [native] AS3 function appendChild(child:*):XML;
    [native] AS3 function attribute(arg:*):XMLList;
    [native] AS3 function attributes():XMLList;
    [native] AS3 function child(propertyName:*):XMLList;
    [native] AS3 function childIndex():int;
    [native] AS3 function children():XMLList;
    [native] AS3 function comments():XMLList;
    [native] AS3 function contains(value:*):Boolean;
    [native] AS3 function copy():XML;
    [native] AS3 function descendants(name:* = "*"):XMLList;
    [native] AS3 function elements(name:* = "*"):XMLList;
    [native] AS3 function hasComplexContent():Boolean;
    [native] AS3 function hasSimpleContent():Boolean;
    [native] override AS3 function hasOwnProperty(P:* = undefined):Boolean;
    [native] AS3 function inScopeNamespaces():Array;
    [native] AS3 function insertChildAfter(child1:*, child2:*):*;
    [native] AS3 function insertChildBefore(child1:*, child2:*):*;
    [native] AS3 function localName():Object;
    [native] AS3 function name():Object;
    [native] private function _namespace(prefix:*, prefixGiven:int):*;
    [native] AS3 function namespaceDeclarations():Array;
    [native] AS3 function nodeKind():String;
    [native] AS3 function normalize():XML;
    [native] AS3 function notification():Function;
    [native] AS3 function parent():*;
    [native] AS3 function prependChild(value:*):XML;
    [native] AS3 function processingInstructions(name:* = "*"):XMLList;
    [native] override AS3 function propertyIsEnumerable(P:* = undefined):Boolean;
    [native] AS3 function removeNamespace(ns:*):XML;
    [native] AS3 function replace(propertyName:*, value:*):XML;
    [native] AS3 function setChildren(value:*):XML;
    [native] AS3 function setLocalName(name:*):void;
    [native] AS3 function setName(name:*):void;
    [native] AS3 function setNamespace(ns:*):void;
    [native] AS3 function setNotification(f:*):*;
    [native] AS3 function text():XMLList;
    [native] AS3 function toString():String;
    [native] AS3 function toXMLString():String;

    AS3 function length():int;
    // Tells a call without an argument from one with null through the
    // arguments object.
    [arguments] AS3 function namespace(prefix:* = null):*;
    AS3 function valueOf():XML;

    // The argument is converted by the class object's construct.
    [recipe(ctor)] public function XML(value:* = undefined);

    // Public statics of the class object, calling the AS3 statics.
    closure settings():Object;
    closure setSettings(o:* = null):void;
    closure defaultSettings():Object;

    // Prototype functions; each coerces this to XML and forwards to the AS3
    // method of the same name.
    closure hasOwnProperty(P:* = undefined):Boolean;
    closure propertyIsEnumerable(P:* = undefined):Boolean;
    closure toString():String;
    closure addNamespace(ns:*):XML;
    closure appendChild(child:*):XML;
    closure prependChild(value:*):XML;
    closure removeNamespace(ns:*):XML;
    closure setChildren(value:*):XML;
    closure attribute(arg:*):XMLList;
    closure child(propertyName:*):XMLList;
    closure attributes():XMLList;
    closure children():XMLList;
    closure comments():XMLList;
    closure text():XMLList;
    closure descendants(name:* = "*"):XMLList;
    closure elements(name:* = "*"):XMLList;
    closure processingInstructions(name:* = "*"):XMLList;
    closure childIndex():int;
    closure length():int;
    closure contains(value:*):Boolean;
    closure copy():XML;
    closure normalize():XML;
    closure hasComplexContent():Boolean;
    closure hasSimpleContent():Boolean;
    closure inScopeNamespaces():Array;
    closure namespaceDeclarations():Array;
    closure insertChildAfter(child1:*, child2:*):*;
    closure insertChildBefore(child1:*, child2:*):*;
    closure localName():Object;
    closure name():Object;
    // Passes its arguments on as they came.
    [arguments] closure namespace(prefix:* = null):*;
    closure nodeKind():String;
    closure toXMLString():String;
    closure parent():*;
    closure replace(propertyName:*, value:*):XML;
    closure setLocalName(name:*):void;
    closure setName(name:*):void;
    closure setNamespace(ns:*):void;

    pool {
        "ignoreComments"; "ignoreProcessingInstructions"; "ignoreWhitespace";
        "prettyPrinting"; "prettyIndent";
    }
}

[native(cls="XMLListClass", instance="XMLListObject")]
[cinit(compiled)]
public final dynamic class XMLList {
    public static const length:int = 1;

    [native] AS3 function addNamespace(ns:*):XML;
    [native] AS3 function appendChild(child:*):XML;
    [native] AS3 function attribute(arg:*):XMLList;
    [native] AS3 function attributes():XMLList;
    [native] AS3 function child(propertyName:*):XMLList;
    [native] AS3 function childIndex():int;
    [native] AS3 function children():XMLList;
    [native] AS3 function comments():XMLList;
    [native] AS3 function contains(value:*):Boolean;
    [native] AS3 function copy():XMLList;
    [native] AS3 function descendants(name:* = "*"):XMLList;
    [native] AS3 function elements(name:* = "*"):XMLList;
    [native] AS3 function hasComplexContent():Boolean;
    [native] AS3 function hasSimpleContent():Boolean;
    [native] override AS3 function hasOwnProperty(P:* = undefined):Boolean;
    [native] AS3 function inScopeNamespaces():Array;
    [native] AS3 function insertChildAfter(child1:*, child2:*):*;
    [native] AS3 function insertChildBefore(child1:*, child2:*):*;
    [native] AS3 function length():int;
    [native] AS3 function localName():Object;
    [native] AS3 function name():Object;
    [native] private function _namespace(prefix:*, prefixGiven:int):*;
    [native] AS3 function namespaceDeclarations():Array;
    [native] AS3 function nodeKind():String;
    [native] AS3 function normalize():XMLList;
    [native] AS3 function parent():*;
    [native] AS3 function prependChild(value:*):XML;
    [native] AS3 function processingInstructions(name:* = "*"):XMLList;
    [native] override AS3 function propertyIsEnumerable(P:* = undefined):Boolean;
    [native] AS3 function removeNamespace(ns:*):XML;
    [native] AS3 function replace(propertyName:*, value:*):XML;
    [native] AS3 function setChildren(value:*):XML;
    [native] AS3 function setLocalName(name:*):void;
    [native] AS3 function setName(name:*):void;
    [native] AS3 function setNamespace(ns:*):void;
    [native] AS3 function text():XMLList;
    [native] AS3 function toString():String;
    [native] AS3 function toXMLString():String;

    [arguments] AS3 function namespace(prefix:* = null):*;
    AS3 function valueOf():XMLList;

    [recipe(ctor)] public function XMLList(value:* = undefined);

    // Prototype functions; each coerces this to XMLList and forwards to the
    // AS3 method of the same name.
    closure hasOwnProperty(P:* = undefined):Boolean;
    closure propertyIsEnumerable(P:* = undefined):Boolean;
    closure toString():String;
    closure addNamespace(ns:*):XML;
    closure appendChild(child:*):XML;
    closure prependChild(value:*):XML;
    closure removeNamespace(ns:*):XML;
    closure setChildren(value:*):XML;
    closure attribute(arg:*):XMLList;
    closure child(propertyName:*):XMLList;
    closure attributes():XMLList;
    closure children():XMLList;
    closure comments():XMLList;
    closure text():XMLList;
    closure descendants(name:* = "*"):XMLList;
    closure elements(name:* = "*"):XMLList;
    closure processingInstructions(name:* = "*"):XMLList;
    closure childIndex():int;
    closure length():int;
    closure contains(value:*):Boolean;
    closure copy():XMLList;
    closure normalize():XMLList;
    closure hasComplexContent():Boolean;
    closure hasSimpleContent():Boolean;
    closure inScopeNamespaces():Array;
    closure namespaceDeclarations():Array;
    closure insertChildAfter(child1:*, child2:*):*;
    closure insertChildBefore(child1:*, child2:*):*;
    closure localName():Object;
    closure name():Object;
    // Passes its arguments on as they came.
    [arguments] closure namespace(prefix:* = null):*;
    closure nodeKind():String;
    closure toXMLString():String;
    closure parent():*;
    closure replace(propertyName:*, value:*):XML;
    closure setLocalName(name:*):void;
    closure setName(name:*):void;
    closure setNamespace(ns:*):void;
}

[native(cls="QNameClass", instance="QNameObject")]
[cinit(compiled)]
public final class QName {
    public static const length:int = 2;

    [native] public function get localName():String;
    [native] public function get uri():String;

    AS3 function toString():String;
    AS3 function valueOf():QName;

    // The arguments are converted by the class object's construct.
    [recipe(ctor)] public function QName(ns:* = undefined, name:* = undefined);

    closure toString():String;

    pool { "QName.prototype.toString"; anyNamespacePrefix = "*::"; namespaceSeparator = "::"; }
}

} // package
